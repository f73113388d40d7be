ardour {
	["type"]    = "dsp",
	name        = "QV Test Controller",
	category    = "Utility",
	license     = "MIT",
	author      = "test",
	description = [[Sends MIDI controller 21 on channel 1 with the value of its "Value" control: at once when the control changes, and again every 4800 samples.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2, midi_out = 1 } }
end

function dsp_params ()
	return { { ["type"] = "input", name = "Value", min = 0, max = 127, default = 0, integer = true } }
end

local last = -1
local since = 0

function dsp_run (ins, outs, n_samples)
	for c = 1, 2 do
		if ins[c] ~= outs[c] then ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples) end
	end
	local v = math.floor (CtrlPorts:array ()[1] + 0.5)
	since = since + n_samples
	if v ~= last or since >= 4800 then
		midiout[1] = { time = 1, data = { 0xb0, 21, v } }
		last = v
		since = 0
	end
end
