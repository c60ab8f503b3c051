/*
 * Hands callers the current sink through one shared pointer that is never null.
 */
#include "platform/console_sink.h"

namespace plat {

namespace {

void nothing() {}

constexpr ConsoleSink kNoConsole{nothing, nothing, nothing, nothing};

const ConsoleSink* g_sink = &kNoConsole;

}  // namespace

const ConsoleSink& console_sink() { return *g_sink; }

// Stores only the address, so `sink` must outlive its installation.
void set_console_sink(const ConsoleSink* sink) { g_sink = sink != nullptr ? sink : &kNoConsole; }

}  // namespace plat
