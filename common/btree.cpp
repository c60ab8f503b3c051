// btree: placeholder bodies; the operations follow.
#include "common/btree.h"

namespace dbs {

int ix_ok = 0;

// Returns 0 and leaves the same value in ix_ok, without touching the offset or the key buffer.
int ix_search(IxIndex&, int32_t&, char*) { return ix_ok = 0; }
int ix_find(IxIndex&, int32_t&, const char*) { return ix_ok = 0; }
int ix_find_ge(IxIndex&, int32_t&, char*) { return ix_ok = 0; }
int ix_next(IxIndex&, int32_t&, char*) { return ix_ok = 0; }
int ix_prev(IxIndex&, int32_t&, char*) { return ix_ok = 0; }
int ix_insert(IxIndex&, int32_t, char*) { return ix_ok = 0; }
int ix_delete(IxIndex&, int32_t&, char*) { return ix_ok = 0; }
int ix_create(IxIndex&, const char*, int, int) { return ix_ok = 0; }
int ix_open(IxIndex&, const char*, int) { return ix_ok = 0; }
// Unlike the search and update calls, closing puts 1 in ix_ok and returns it.
int ix_close(IxIndex&) { return ix_ok = 1; }
void cache_init() {}
IxNode* cache_get_node(IxIndex&, int32_t) { return nullptr; }
// Sets the caller's offset to 0 along with the null node, so no earlier offset survives the call.
IxNode* cache_new_node(IxIndex&, int32_t& offset) { offset = 0; return nullptr; }
void cache_mark_dirty(const IxNode*) {}
void cache_free_node(IxIndex&, int32_t) {}

}  // namespace dbs
