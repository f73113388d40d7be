// Which formatter the editions' built-in skins show each parameter's readout
// with, so that a host can read such a readout back into a value while no
// editor is open (a host's text field takes what the user copies from the
// editor). The skins name the formatter of every readout control; this table
// holds the same names and a test keeps the two alike.
#pragma once

// The formatter name ("percent", "pitchhz" ...) of the readout of parameter
// `parameter` of module `module` (short names, as a skin names them), or null
// when no skin shows a readout for it.
const char* EQ_readoutFormatterName(const char* module, const char* parameter);
