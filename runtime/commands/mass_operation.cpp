/*
 * Gives the mass commands their questions, running count and record image. The count is read from
 * the seek state, which the commands raise before they call show_mass_count, so the banner and the
 * closing line agree.
 */
#include "runtime/commands/mass_operation.h"

#include <cstdio>
#include <string>

#include "runtime/commands/record_access.h"
#include "runtime/seek.h"
#include "runtime/show_record.h"
#include "terminal/field_input.h"
#include "terminal/screen.h"

namespace dbrun {

namespace {

constexpr int kF10 = 10;

bool f10_pressed() { return dbs::fkey_table()[kF10].pressed; }

std::string count_text() {
  char text[16];
  // Six columns wide, so a new count covers the old one: 42 is shown as four blanks and 42.
  std::snprintf(text, sizeof text, "%6ld", static_cast<long>(seek_state().selected_count));
  return text;
}

}  // namespace

char ask_mass_start(const char* what, const char* verb) {
  dbs::set_attr_flags(dbs::kAttrBright | dbs::kAttrBlink);
  dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
  const std::string line = std::string("Starting MASS ") + what + " -- Tap F1 to abort now";
  dbs::beep();
  dbs::beep();
  dbs::show_text(23, 18, line.c_str());
  dbs::beep();
  dbs::set_attr_flags(0);
  char reply[2] = "Y";
  for (;;) {
    dbs::screen_control(24, 1, 0, dbs::kOpClearLine);
    dbs::show_text(24, 14, (std::string("Do you wish to view each record before the ") + verb).c_str());
    // Filled in again on each pass, so that ENTER still means Y after a wrong letter.
    reply[0] = 'Y';
    dbs::field_input(0, 0, reply,
                     dbs::kFieldSingle | dbs::kFieldUpper | dbs::kFieldShow | dbs::kFieldRestore);
    if (reply[0] == 'Y' || reply[0] == 'N') break;
  }
  dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
  return reply[0];
}

void show_mass_banner(const char* label) {
  dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
  dbs::show_text(24, 25, label);
  show_mass_count();
}

void show_mass_count() { dbs::show_text(24, 55, count_text().c_str()); }

char confirm_mass_record(const char* verb) {
  show_record();
  const std::string question = std::string("Really ") + verb + " this record? ";
  char reply[2] = " ";
  for (;;) {
    dbs::show_text(23, 28, question.c_str());
    reply[0] = ' ';
    dbs::field_input(0, 0, reply, dbs::kFieldSingle | dbs::kFieldUpper);
    if (f10_pressed()) break;
    if (reply[0] == 'Y' || reply[0] == 'N') break;
  }
  dbs::screen_control(23, 1, 0, dbs::kOpClearLine);
  // F10 outranks a letter already typed: with Y in the field the result is still 0, and the caller
  // stops the scan.
  return f10_pressed() ? 0 : reply[0];
}

std::string record_image() {
  std::string image;
  // The list ends at the entry of length 0. Fields that are not stored are left out: stored fields
  // of 3 and 5 characters with such a field between them give an image of 8.
  for (dbs::FieldList f = record_access::record_fields(); f->length != 0; ++f) {
    if (dbs::is_stored_kind(f->kind)) image.append(f->buffer, f->length);
  }
  return image;
}

namespace {
MassWriteHook g_write_hook = nullptr;
}  // namespace

void set_mass_write_hook(MassWriteHook hook) { g_write_hook = hook; }

void run_mass_write_hook(const std::string& key) {
  // The hook gets a pointer into the caller's string and must copy the text if it needs it later.
  if (g_write_hook != nullptr) g_write_hook(key.c_str());
}

void show_mass_summary(const char* label) {
  dbs::show_text(23, 25, (std::string(label) + " " + count_text()).c_str());
}

}  // namespace dbrun
