ardour {
	["type"]    = "dsp",
	name        = "Tessaloom Test Timing",
	category    = "Utility",
	license     = "GPL-3.0-or-later",
	author      = "Tessaloom",
	description = [[Once the transport rolls: controller 1 at 0, 127 and 127 again, then a note that a note-on of velocity 0 ends; with Click on, a one-sample click where the note starts instead. For the headless MIDI timing check]]
}

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 }, { audio_in = -1, audio_out = -1 } }
end

function dsp_params ()
	return { { ["type"] = "input", name = "Click", min = 0, max = 1, default = 0, toggled = true } }
end

-- Samples after the roll starts, at 48 kHz.
local schedule = {
	{ at = 12000, data = { 0xB0, 1, 0 } },
	{ at = 36000, data = { 0xB0, 1, 127 } },
	{ at = 60000, data = { 0xB0, 1, 127 } },
	{ at = 75000, data = { 0x90, 96, 100 }, click = true },
	{ at = 87000, data = { 0x90, 96, 0 } },
}
local pos = -1 -- samples since the roll started; -1 while stopped

function dsp_run (ins, outs, n_samples)
	local click = CtrlPorts:array ()[1] > 0.5
	for c = 1, #outs do
		ARDOUR.DSP.memset (outs[c], 0, n_samples)
	end
	if not Session:transport_rolling () then
		pos = -1
		return
	end
	if pos < 0 then pos = 0 end
	local cnt = 1
	for _, e in ipairs (schedule) do
		if e.at >= pos and e.at < pos + n_samples then
			local i = e.at - pos + 1
			if click and e.click then
				for c = 1, #outs do outs[c]:array ()[i] = 1 end
			elseif not click then
				midiout[cnt] = { time = i, data = e.data }
				cnt = cnt + 1
			end
		end
	end
	pos = pos + n_samples
end
