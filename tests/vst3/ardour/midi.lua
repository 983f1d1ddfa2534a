-- Headless Ardour session for the MIDI check: in blocks of 4096 samples, a generator ahead of Quillfen sends
-- controller 1 at 0, then 127 twice, and a note (ended by a note-on of velocity 0) that moves the sub oscillator's
-- pitch; a second generator on an audio track clicks where the note starts. Both outputs and the MIDI the
-- instrument echoes (all it takes) are recorded in real time. Prints "RESULT <key> <value>" lines. Usage: ardour7-lua midi.lua
-- (SESSION_DIR from the environment).
dofile (os.getenv ("ARDOUR_CHECK_DIR") .. "/common.lua")

local dir = os.getenv ("SESSION_DIR")

assert (AudioEngine:set_backend ("None (Dummy)", "", ""))
assert (create_session (dir, "midicheck", 48000))
AudioEngine:set_buffer_size (4096)
ARDOUR.LuaAPI.usleep (500000)
result ("block", Session:get_block_size ())

local synth, qi = instrument_track ("Tessaloom Test Timing")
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

local recorders, names = audio_recorders ({ synth, clicks })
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
