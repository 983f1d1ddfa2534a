-- Steps the Ardour session scripts share; each loads this file with dofile from ARDOUR_CHECK_DIR.
io.stdout:setvbuf ("no")

-- One write per line: Ardour's own messages share stdout, and print's separate writes let them land mid-line.
function result (key, value)
	io.stdout:write ("RESULT " .. key .. " " .. tostring (value) .. "\n")
end

-- The index of a plug-in's parameter, found by its label.
function param_index (proc, label)
	local plug = proc:to_insert ():plugin (0)
	for j = 0, plug:parameter_count () - 1 do
		if plug:parameter_label (j) == label then return j end
	end
	assert (false, "parameter not found: " .. label)
end

function set_param (proc, label, value)
	ARDOUR.LuaAPI.set_processor_param (proc, param_index (proc, label), value)
end

-- A MIDI track named "Synth" playing the given Lua generator into Quillfen, its own MIDI input cut off. Without
-- strict I/O the track keeps a MIDI output for what the instrument sends on. Returns the track and the
-- instrument.
function instrument_track (generator)
	local synth = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
		ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, ARDOUR.PluginInfo (), nil, nil, 1, "Synth",
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
	synth:set_strict_io (false)
	local gen = ARDOUR.LuaAPI.new_plugin (Session, generator, ARDOUR.PluginType.Lua, "")
	local qi = ARDOUR.LuaAPI.new_plugin (Session, "Quillfen", ARDOUR.PluginType.VST3, "")
	assert (not gen:isnil () and not qi:isnil ())
	synth:add_processor_by_index (gen, 0, nil, true)
	synth:add_processor_by_index (qi, 1, nil, true)
	synth:input ():midi (0):disconnect_all ()
	return synth, qi
end

-- Armed stereo recorder tracks, one fed only by each of the given routes. Returns the route list and their names.
function audio_recorders (sources)
	local recorders = Session:new_audio_track (2, 2, nil, #sources, "Rec", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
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
	return recorders, names
end

-- The recorded take of a recorder track: its timeline position and its first channel's samples.
function take (track_name)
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

-- An armed MIDI track that records what the route sends from its MIDI output.
function midi_recorder (route)
	local track = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
		ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), true, ARDOUR.PluginInfo (), nil, nil, 1, "MidiRec",
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
	track:input ():midi (0):disconnect_all ()
	route:output ():midi (0):connect (track:input ():midi (0):name ())
	track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
	return track
end

-- Rolls with recording on for the given microseconds, stops, and disarms the recorder tracks (a route list) and
-- the MIDI recorder, when there is one.
function record_take (microseconds, recorders, midirec)
	Session:maybe_enable_record (false)
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (microseconds)
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (1000000)
	Session:disable_record (false, false)
	for rec in recorders:iter () do
		rec:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
	end
	if midirec then
		midirec:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
	end
end
