// Compiled into the benchmark programs and the fuzz targets, which link the app with a main of
// their own (or libFuzzer's): the lower layers' process services are the composition root's,
// made and handed over as the program starts, before its main, as the app's main has them made
// first.
#include "KVAppComposition.h"

namespace {
const bool g_processServicesMade = (KVAppComposition::makeProcessServices(), true);
} // namespace
