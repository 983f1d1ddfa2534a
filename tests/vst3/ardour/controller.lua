-- Headless Ardour session for the controller check: a generator ahead of Quillfen feeds it white noise, which
-- layer 1 records over and over (Input on Live Continuous) and its grains play through the layer's filter, and sends
-- controller 1 at 0 two seconds after the roll starts. The instrument's output is recorded in real time and the
-- energy above 2 kHz measured before and after the controller. Prints "RESULT <key> <value>" lines. Usage:
-- ardour7-lua controller.lua (SESSION_DIR from the environment).
dofile (os.getenv ("ARDOUR_CHECK_DIR") .. "/common.lua")

local dir = os.getenv ("SESSION_DIR")

-- Mean square in dB above 2 kHz (a second-order Butterworth high-pass at 48 kHz) over samples [from, to).
local function energy_above_2k (s, from, to)
	local w = 2 * math.pi * 2000 / 48000
	local alpha = math.sin (w) / math.sqrt (2)
	local a0 = 1 + alpha
	local b0 = (1 + math.cos (w)) / 2 / a0
	local b1 = -(1 + math.cos (w)) / a0
	local a1 = -2 * math.cos (w) / a0
	local a2 = (1 - alpha) / a0
	local x1, x2, y1, y2, sum = 0, 0, 0, 0, 0
	for i = 1, to - 1 do
		local x = s[i] or 0
		local y = b0 * x + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2
		x2, x1, y2, y1 = x1, x, y1, y
		if i >= from then sum = sum + y * y end
	end
	return 10 * math.log (sum / (to - from) + 1e-30, 10)
end

assert (AudioEngine:set_backend ("None (Dummy)", "", ""))
assert (create_session (dir, "controllercheck", 48000))
ARDOUR.LuaAPI.usleep (500000)

local synth, qi = instrument_track ("Tessaloom Test Wheel")
-- A six-second loop (Absolute length) written over and over; 2 is the last choice whether the host takes plain or
-- normalised values. The loop fills before the roll.
set_param (qi, "Play", 1)
set_param (qi, "L1 Live Len Mode", 2)
set_param (qi, "Input", 2)
ARDOUR.LuaAPI.usleep (7000000)

local recorder, names = audio_recorders ({ synth })
record_take (4000000, recorder)

-- The controller comes two seconds into the roll; the recording starts with it, so the take's own frames serve.
local start, s = take (names[1])
result ("length", #s)
result ("before_db", string.format ("%.2f", energy_above_2k (s, 24000, 96000)))
result ("after_db", string.format ("%.2f", energy_above_2k (s, 108000, math.min (#s, 180000))))
close_session ()
