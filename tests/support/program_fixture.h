// Fixture for the program layer's services (print routing, the exit and fatal path, the status
// screens, the exception report): the system-files fixture with every program-wide state up to
// the program layer reset through the one reset the programs use.
#pragma once

#include "program/program_reset.h"
#include "tests/support/sysfiles_fixture.h"

namespace dbs_test {

class ProgramTest : public SysFilesTest {
 protected:
  void reset_state() override { dbs::reset_program_state(); }
};

}  // namespace dbs_test
