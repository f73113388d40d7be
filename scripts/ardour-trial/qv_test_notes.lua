ardour {
	["type"]    = "dsp",
	name        = "QV Test Notes",
	category    = "Utility",
	license     = "MIT",
	author      = "test",
	description = [[Plays a fixed note pattern that starts with the first non-silent input block, so that a bounce of the same audio always carries the same notes.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2, midi_out = 1 } }
end

local count = 0
local step = 12000

function dsp_run (ins, outs, n_samples)
	for c = 1, 2 do
		if ins[c] ~= outs[c] then ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples) end
	end
	local a = ins[1]:array ()
	local silent = true
	for i = 1, n_samples do
		if a[i] ~= 0 then silent = false; break end
	end
	if silent then count = 0; return end
	local cnt = 1
	for t = 0, n_samples - 1 do
		local p = count + t
		local r = p % step
		local note = 48 + (math.floor (p / step) % 24)
		if r == 0 then
			midiout[cnt] = { time = t + 1, data = { 0x90, note, 100 } }; cnt = cnt + 1
		elseif r == step / 2 then
			midiout[cnt] = { time = t + 1, data = { 0x80, note, 0 } }; cnt = cnt + 1
		end
	end
	count = count + n_samples
end
