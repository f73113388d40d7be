ardour {
	["type"]    = "dsp",
	name        = "QV Test Chord",
	category    = "Utility",
	license     = "MIT",
	author      = "test",
	description = [[Holds an eight-note chord from the first block on, to load a synthesizer with eight voices.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2, midi_out = 1 } }
end

local started = false

function dsp_run (ins, outs, n_samples)
	for c = 1, 2 do
		if ins[c] ~= outs[c] then ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples) end
	end
	if started then return end
	started = true
	local notes = { 48, 52, 55, 59, 60, 64, 67, 71 }
	for i, n in ipairs (notes) do
		midiout[i] = { time = 1, data = { 0x90, n, 100 } }
	end
end
