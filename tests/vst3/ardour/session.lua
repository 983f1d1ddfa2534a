-- Headless Ardour session: each plug-in module on a track, parameters set by name, the plug-in tracks (audio, and
-- the notes the instrument echoes) and the dry tone recorded in real time onto recorder tracks, the session saved and reloaded. Prints "RESULT <key> <value>"
-- lines that the calling script checks. Usage: ardour7-lua session.lua (SESSION_DIR from the environment).
dofile (os.getenv ("ARDOUR_CHECK_DIR") .. "/common.lua")

local dir = os.getenv ("SESSION_DIR")
local name = "vst3check"
local phase = os.getenv ("SESSION_PHASE")

local function find_param (proc, label)
	local plug = proc:to_insert ():plugin (0)
	for j = 0, plug:parameter_count () - 1 do
		if plug:parameter_label (j) == label then
			return j
		end
	end
	return -1
end

local function plugin_by_name (route, name)
	local i = 0
	while true do
		local proc = route:nth_plugin (i)
		if proc:isnil () then return nil end
		if proc:name () == name then return proc end
		i = i + 1
	end
end

local function report_recording (track_name)
	local rec = Session:route_by_name (track_name):to_track ()
	local peak = 0
	local length = 0
	local energy = 0
	for r in rec:playlist ():region_list ():iter () do
		local ar = r:to_audioregion ()
		local n = r:length ():samples ()
		local region_rms = ar:rms (nil)
		peak = math.max (peak, ar:maximum_amplitude (nil))
		energy = energy + region_rms * region_rms * n
		length = length + n
	end
	local rms = length > 0 and math.sqrt (energy / length) or 0
	result (track_name .. "_peak", string.format ("%.6f", peak))
	result (track_name .. "_rms", string.format ("%.6f", rms))
	-- A NaN anywhere makes the RMS NaN, an infinity makes the peak infinite.
	result (track_name .. "_finite", (rms == rms and rms < math.huge and peak == peak and peak < math.huge) and "yes" or "no")
	result (track_name .. "_length", length)
end

local function report_notes ()
	local count = 0
	for r in Session:route_by_name ("MidiRec"):to_track ():playlist ():region_list ():iter () do
		for _ in ARDOUR.LuaAPI.note_list (r:to_midiregion ():model ()):iter () do count = count + 1 end
	end
	result ("MidiRec_notes", count)
end

local function report_param (track_name, plugin_name)
	local proc = plugin_by_name (Session:route_by_name (track_name), plugin_name)
	if proc == nil then
		result (track_name .. "_plugin", "missing")
		return
	end
	result (track_name .. "_plugin", "present")
	local j = find_param (proc, "V1 Position")
	result (track_name .. "_param", string.format ("%.4f", ARDOUR.LuaAPI.get_processor_param (proc, j, true)))
end

assert (AudioEngine:set_backend ("None (Dummy)", "", ""))

if phase == "create" then
	assert (create_session (dir, name, 48000))

	-- Effect: a test tone into Quillfen FX.
	local fx = Session:new_audio_track (2, 2, nil, 1, "FX", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
	local tone = ARDOUR.LuaAPI.new_plugin (Session, "SinGen", ARDOUR.PluginType.Lua, "")
	local qfx = ARDOUR.LuaAPI.new_plugin (Session, "Quillfen FX", ARDOUR.PluginType.VST3, "")
	assert (not tone:isnil () and not qfx:isnil ())
	fx:add_processor_by_index (tone, 0, nil, true)
	fx:add_processor_by_index (qfx, 1, nil, true)
	-- The same tone without the plug-in, recorded for comparison.
	local dry = Session:new_audio_track (2, 2, nil, 1, "Dry", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
	local drytone = ARDOUR.LuaAPI.new_plugin (Session, "SinGen", ARDOUR.PluginType.Lua, "")
	assert (not drytone:isnil ())
	dry:add_processor_by_index (drytone, 0, nil, true)

	-- Instrument: notes into Quillfen.
	local synth = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
		ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, ARDOUR.PluginInfo (), nil, nil, 1, "Synth",
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
	-- Without strict I/O the track keeps a MIDI output for what the instrument sends on (it echoes its input).
	synth:set_strict_io (false)
	local notes = ARDOUR.LuaAPI.new_plugin (Session, "Tessaloom Test Notes", ARDOUR.PluginType.Lua, "")
	local qi = ARDOUR.LuaAPI.new_plugin (Session, "Quillfen", ARDOUR.PluginType.VST3, "")
	assert (not notes:isnil () and not qi:isnil ())
	synth:add_processor_by_index (notes, 0, nil, true)
	synth:add_processor_by_index (qi, 1, nil, true)

	-- A parameter set by its name on each plug-in.
	local function set_param (proc, label, value)
		local j = find_param (proc, label)
		assert (j >= 0, "parameter not found: " .. label)
		ARDOUR.LuaAPI.set_processor_param (proc, j, value)
	end
	for _, proc in ipairs ({ qfx, qi }) do
		set_param (proc, "V1 Position", 0.25)
	end
	-- Without a sample the grain layers are silent: the instrument sounds through its sub oscillator, which Play
	-- runs in Free mode. The effect's delay and reverb are turned up so its output differs from its input.
	set_param (qi, "Play", 1)
	set_param (qi, "V1 SubLvl", 0.5)
	set_param (qfx, "Reverb Mix", 0.5)
	set_param (qfx, "Delay Mix", 0.3)
	report_param ("FX", "Quillfen FX")
	report_param ("Synth", "Quillfen")

	-- Recorder tracks fed only by the plug-in tracks' outputs.
	local recorders = Session:new_audio_track (2, 2, nil, 3, "Rec", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	local sources = { fx, synth, dry }
	local k = 1
	for rec in recorders:iter () do
		local src = sources[k]
		for c = 0, 1 do
			rec:input ():nth (c):disconnect_all ()
			src:output ():nth (c):connect (rec:input ():nth (c):name ())
		end
		rec:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
		k = k + 1
	end
	for c = 0, 1 do
		fx:input ():nth (c):disconnect_all ()
		dry:input ():nth (c):disconnect_all ()
	end
	-- The notes that came back out of the instrument, recorded too.
	local midirec = midi_recorder (synth)
	record_take (2000000, recorders, midirec)
	local names = {}
	for rec in recorders:iter () do names[#names + 1] = rec:name () end
	result ("recorders", table.concat (names, ","))
	for _, n in ipairs (names) do report_recording (n) end
	report_notes ()

	Session:save_state ("", false, false, false, false, false)
	close_session ()
else
	assert (load_session (dir, name))
	report_param ("FX", "Quillfen FX")
	report_param ("Synth", "Quillfen")
	for _, n in ipairs ({ "Rec 1", "Rec 2", "Rec 3" }) do
		if not Session:route_by_name (n):isnil () then report_recording (n) end
	end
	report_notes ()
	close_session ()
end
