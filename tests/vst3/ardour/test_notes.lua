ardour {
	["type"]    = "dsp",
	name        = "Tessaloom Test Notes",
	category    = "Utility",
	license     = "GPL-3.0-or-later",
	author      = "Tessaloom",
	description = [[Plays middle C for a quarter of every half second, for the headless session test]]
}

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

local rate = 48000
local pos = 0

function dsp_init (r)
	rate = r
end

function dsp_run (_, _, n_samples)
	local period = math.floor (rate / 4)
	local cnt = 1
	for i = 1, n_samples do
		if pos % period == 0 then
			local on = (pos // period) % 2 == 0
			midiout[cnt] = { time = i, data = on and { 0x90, 60, 100 } or { 0x80, 60, 0 } }
			cnt = cnt + 1
		end
		pos = pos + 1
	end
end
