-- Steps the Ardour session scripts share; each loads this file with dofile from ARDOUR_CHECK_DIR.
io.stdout:setvbuf ("no")

-- One write per line: Ardour's own messages share stdout, and print's separate writes let them land mid-line.
function result (key, value)
	io.stdout:write ("RESULT " .. key .. " " .. tostring (value) .. "\n")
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
