-- Headless Ardour session for the controller check: a generator ahead of Quillfen feeds it white noise, which
-- layer 1 records over and over (Input on Live Continuous) and its grains play through the layer's filter, and sends
-- controller 1 at 0 two seconds after the roll starts. The instrument's output is recorded in real time and the
-- energy above 2 kHz measured before and after the controller. Prints "RESULT <key> <value>" lines. Usage:
-- ardour7-lua controller.lua (SESSION_DIR from the environment).
dofile (os.getenv ("ARDOUR_CHECK_DIR") .. "/common.lua")

local dir = os.getenv ("SESSION_DIR")

local function set_param (proc, label, value)
	local plug = proc:to_insert ():plugin (0)
	for j = 0, plug:parameter_count () - 1 do
		if plug:parameter_label (j) == label then
			ARDOUR.LuaAPI.set_processor_param (proc, j, value)
			return
		end
	end
	assert (false, "parameter not found: " .. label)
end

-- The recorded take of a recorder track: its timeline position and its first channel's samples.
local function take (track_name)
	local rec = Session:route_by_name (track_name):to_track ()
	local cmem = ARDOUR.DSP.DspShm (8192)
	for r in rec:playlist ():region_list ():iter () do
		local rd = r:to_audioregion ():to_readable ()
		local samples = {}
		local pos = 0
		repeat
			local s = rd:read (cmem:to_float (0), pos, 8192, 0)
			local d = cmem:to_float (0):array ()
			for i = 1, s do samples[pos + i] = d[i] end
			pos = pos + s
		until s < 8192
		return r:position ():samples (), samples
	end
	return 0, {}
end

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

local synth = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
	ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, ARDOUR.PluginInfo (), nil, nil, 1, "Synth",
	ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
synth:set_strict_io (false)
local gen = ARDOUR.LuaAPI.new_plugin (Session, "Tessaloom Test Wheel", ARDOUR.PluginType.Lua, "")
local qi = ARDOUR.LuaAPI.new_plugin (Session, "Quillfen", ARDOUR.PluginType.VST3, "")
assert (not gen:isnil () and not qi:isnil ())
synth:add_processor_by_index (gen, 0, nil, true)
synth:add_processor_by_index (qi, 1, nil, true)
synth:input ():midi (0):disconnect_all ()
-- A six-second loop (Absolute length) written over and over; 2 is the last choice whether the host takes plain or
-- normalised values. The loop fills before the roll.
set_param (qi, "Play", 1)
set_param (qi, "L1 Live Len Mode", 2)
set_param (qi, "Input", 2)
ARDOUR.LuaAPI.usleep (7000000)

local recorder = Session:new_audio_track (2, 2, nil, 1, "Rec", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local name
for rec in recorder:iter () do
	for c = 0, 1 do
		rec:input ():nth (c):disconnect_all ()
		synth:output ():nth (c):connect (rec:input ():nth (c):name ())
	end
	rec:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
	name = rec:name ()
end
record_take (4000000, recorder)

-- The controller comes two seconds into the roll; the recording starts with it, so the take's own frames serve.
local start, s = take (name)
result ("length", #s)
result ("before_db", string.format ("%.2f", energy_above_2k (s, 24000, 96000)))
result ("after_db", string.format ("%.2f", energy_above_2k (s, 108000, math.min (#s, 180000))))
close_session ()
