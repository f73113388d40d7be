// The code every audio block runs, gathered in one section.
//
// A host calls the plug-in once every few milliseconds and other work runs on
// the core in between, so a block starts with the TLB and the caches holding
// someone else's pages. Each page of code or data the block then touches
// costs a page walk, and under a hypervisor a walk whose tables are cold
// costs microseconds. Spread over a large library the functions of the audio
// path touch one or two pages each; gathered by QV_HOT_PATH they lie next to
// each other on a few, with their page-table entries side by side.
#pragma once

#if defined(__GNUC__) && defined(__ELF__)
#define QV_HOT_PATH __attribute__((section("qv_hot_text")))
#else
#define QV_HOT_PATH
#endif
