-- Headless Ardour session for the MIDI check: in blocks of 4096 samples, a generator ahead of Quillfen sends
-- controller 1 at 0, then 127 twice, and a note (ended by a note-on of velocity 0) that moves the sub oscillator's
-- pitch; a second generator on an audio track clicks where the note starts. Both outputs and the MIDI the
-- instrument echoes (all it takes) are recorded in real time. Prints "RESULT <key> <value>" lines. Usage: ardour7-lua midi.lua
-- (SESSION_DIR from the environment).
dofile (os.getenv ("ARDOUR_CHECK_DIR") .. "/common.lua")

local dir = os.getenv ("SESSION_DIR")

local function param_index (proc, label)
	local plug = proc:to_insert ():plugin (0)
	for j = 0, plug:parameter_count () - 1 do
		if plug:parameter_label (j) == label then return j end
	end
	assert (false, "parameter not found: " .. label)
end

local function set_param (proc, label, value)
	ARDOUR.LuaAPI.set_processor_param (proc, param_index (proc, label), value)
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

assert (AudioEngine:set_backend ("None (Dummy)", "", ""))
assert (create_session (dir, "midicheck", 48000))
AudioEngine:set_buffer_size (4096)
ARDOUR.LuaAPI.usleep (500000)
result ("block", Session:get_block_size ())

local synth = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
	ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, ARDOUR.PluginInfo (), nil, nil, 1, "Synth",
	ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
synth:set_strict_io (false)
local gen = ARDOUR.LuaAPI.new_plugin (Session, "Tessaloom Test Timing", ARDOUR.PluginType.Lua, "")
local qi = ARDOUR.LuaAPI.new_plugin (Session, "Quillfen", ARDOUR.PluginType.VST3, "")
assert (not gen:isnil () and not qi:isnil ())
synth:add_processor_by_index (gen, 0, nil, true)
synth:add_processor_by_index (qi, 1, nil, true)
synth:input ():midi (0):disconnect_all ()
-- The sub oscillator sounds in Free mode with Play on; a note moves its pitch.
set_param (qi, "Play", 1)
set_param (qi, "V1 SubLvl", 0.5)
result ("latency", qi:signal_latency ())

local clicks = Session:new_audio_track (2, 2, nil, 1, "Clicks", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local clicker = ARDOUR.LuaAPI.new_plugin (Session, "Tessaloom Test Timing", ARDOUR.PluginType.Lua, "")
assert (not clicker:isnil ())
clicks:add_processor_by_index (clicker, 0, nil, true)
ARDOUR.LuaAPI.set_processor_param (clicker, 0, 1)
for c = 0, 1 do clicks:input ():nth (c):disconnect_all () end

local recorders = Session:new_audio_track (2, 2, nil, 2, "Rec", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local sources = { synth, clicks }
local names = {}
local k = 1
for rec in recorders:iter () do
	for c = 0, 1 do
		rec:input ():nth (c):disconnect_all ()
		sources[k]:output ():nth (c):connect (rec:input ():nth (c):name ())
	end
	rec:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
	names[k] = rec:name ()
	k = k + 1
end
local midirec = midi_recorder (synth)
record_take (2200000, recorders, midirec)

-- The click's place on the timeline.
local click_at = -1
do
	local start, s = take (names[2])
	for i = 1, #s do
		if math.abs (s[i]) > 0.5 then
			click_at = start + i - 1
			break
		end
	end
end
result ("click_at", click_at)

-- The sub oscillator's half periods from its zero crossings: the note shortens them eightfold from where it starts,
-- and they grow back where it ends. Each change is reported at the first crossing that closes a half period of the
-- new length, which comes at most one such half period after the change.
do
	local start, s = take (names[1])
	local crossings = {}
	for i = 2, #s do
		if (s[i - 1] < 0) ~= (s[i] < 0) then crossings[#crossings + 1] = i - 1 end
	end
	local longest = 0
	for j = 2, math.min (#crossings, 50) do longest = math.max (longest, crossings[j] - crossings[j - 1]) end
	result ("half_period", longest)
	local note_at, released_at = -1, -1
	for j = 2, #crossings do
		local gap = crossings[j] - crossings[j - 1]
		if note_at < 0 and gap < longest / 4 then
			note_at = start + crossings[j]
		elseif note_at >= 0 and released_at < 0 and gap > longest * 3 / 4 then
			released_at = start + crossings[j]
		end
	end
	result ("note_at", note_at)
	result ("released_at", released_at)
end

local ccs = {}
for r in midirec:playlist ():region_list ():iter () do
	local list = r:to_midiregion ():control (Evoral.Parameter (ARDOUR.AutomationType.MidiCCAutomation, 0, 1), false)
	if not list:isnil () then
		for ev in list:list ():events ():iter () do ccs[#ccs + 1] = string.format ("%d", math.floor (ev.value + 0.5)) end
	end
end
result ("echoed_cc1", table.concat (ccs, ","))
close_session ()
