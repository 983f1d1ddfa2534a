ardour {
	["type"]    = "dsp",
	name        = "Tessaloom Test Wheel",
	category    = "Utility",
	license     = "GPL-3.0-or-later",
	author      = "Tessaloom",
	description = [[White noise on both audio outputs at all times; once the transport rolls, controller 1 at 0 two seconds in. For the headless controller check]]
}

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 2 } }
end

-- Samples after the roll starts, at 48 kHz.
local wheel_at = 96000
local pos = -1 -- samples since the roll started; -1 while stopped

function dsp_run (ins, outs, n_samples)
	for c = 1, #outs do
		local a = outs[c]:array ()
		for i = 1, n_samples do a[i] = (math.random () - 0.5) * 0.5 end
	end
	if not Session:transport_rolling () then
		pos = -1
		return
	end
	if pos < 0 then pos = 0 end
	if wheel_at >= pos and wheel_at < pos + n_samples then
		midiout[1] = { time = wheel_at - pos + 1, data = { 0xB0, 1, 0 } }
	end
	pos = pos + n_samples
end
