-- Headless Ardour session for the sample check: a tone recorded into Quillfen's layer 1 (Input on Live
-- Continuous), the tone then switched off, the instrument's output recorded, a parameter set by name, the session
-- saved; on reload the parameter is read back and the output recorded again beside a fresh instance without a
-- sample. Prints "RESULT <key> <value>" lines. Usage: ardour7-lua sample.lua (SESSION_DIR and SESSION_PHASE from
-- the environment).
dofile (os.getenv ("ARDOUR_CHECK_DIR") .. "/common.lua")

local dir = os.getenv ("SESSION_DIR")
local name = "samplecheck"
local phase = os.getenv ("SESSION_PHASE")

local function params_named (proc, label)
	local plug = proc:to_insert ():plugin (0)
	local found = {}
	for j = 0, plug:parameter_count () - 1 do
		if plug:parameter_label (j) == label then
			found[#found + 1] = j
		end
	end
	return found
end

local function set_param (proc, label, value)
	local found = params_named (proc, label)
	assert (#found > 0, "parameter not found: " .. label)
	for _, j in ipairs (found) do
		ARDOUR.LuaAPI.set_processor_param (proc, j, value)
	end
end

local function plugin_by_name (route, plugin_name)
	local i = 0
	while true do
		local proc = route:nth_plugin (i)
		if proc:isnil () then return nil end
		if proc:name () == plugin_name then return proc end
		i = i + 1
	end
end

local function report_param (track_name)
	local proc = plugin_by_name (Session:route_by_name (track_name), "Quillfen")
	if proc == nil then
		result (track_name .. "_plugin", "missing")
		return
	end
	result (track_name .. "_plugin", "present")
	local j = params_named (proc, "V1 Position")[1]
	result (track_name .. "_param", string.format ("%.4f", ARDOUR.LuaAPI.get_processor_param (proc, j, true)))
end

local function report_recording (track_name)
	local rec = Session:route_by_name (track_name):to_track ()
	local length = 0
	local energy = 0
	for r in rec:playlist ():region_list ():iter () do
		local ar = r:to_audioregion ()
		local n = r:length ():samples ()
		local region_rms = ar:rms (nil)
		energy = energy + region_rms * region_rms * n
		length = length + n
	end
	local rms = length > 0 and math.sqrt (energy / length) or 0
	result (track_name .. "_rms", string.format ("%.6f", rms))
	result (track_name .. "_length", length)
end

-- Recorder tracks fed only by the given tracks' outputs, recorded for two seconds of rolling.
local function record (sources, prefix)
	local recorders = Session:new_audio_track (2, 2, nil, #sources, prefix, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	local k = 1
	local names = {}
	for rec in recorders:iter () do
		local src = Session:route_by_name (sources[k])
		for c = 0, 1 do
			rec:input ():nth (c):disconnect_all ()
			src:output ():nth (c):connect (rec:input ():nth (c):name ())
		end
		rec:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
		names[#names + 1] = rec:name ()
		k = k + 1
	end
	record_take (2000000, recorders)
	for k2, n in ipairs (names) do
		report_recording (n)
		result (prefix .. k2, n)
	end
end

-- An audio track whose instrument hears a tone (or nothing) from a SinGen in front of it.
local function sampler_track (track_name)
	local track = Session:new_audio_track (2, 2, nil, 1, track_name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
	local tone = ARDOUR.LuaAPI.new_plugin (Session, "SinGen", ARDOUR.PluginType.Lua, "")
	local qi = ARDOUR.LuaAPI.new_plugin (Session, "Quillfen", ARDOUR.PluginType.VST3, "")
	assert (not tone:isnil () and not qi:isnil ())
	track:add_processor_by_index (tone, 0, nil, true)
	track:add_processor_by_index (qi, 1, nil, true)
	for c = 0, 1 do track:input ():nth (c):disconnect_all () end
	return tone, qi
end

assert (AudioEngine:set_backend ("None (Dummy)", "", ""))

if phase == "create" then
	assert (create_session (dir, name, 48000))
	local tone, qi = sampler_track ("Sampler")
	set_param (qi, "V1 Position", 0.25)
	set_param (qi, "Play", 1)
	-- A six-second loop (Absolute length) written over and over while Input is on Live Continuous; 2 is the last
	-- choice whether the host takes plain or normalised values.
	set_param (qi, "L1 Live Len Mode", 2)
	set_param (qi, "Input", 2)
	ARDOUR.LuaAPI.usleep (7000000)
	set_param (qi, "Input", 0)
	tone:deactivate ()
	report_param ("Sampler")
	record ({ "Sampler" }, "Take")
	Session:save_state ("", false, false, false, false, false)
	close_session ()
else
	assert (load_session (dir, name))
	report_param ("Sampler")
	-- A fresh instance, its tone off as well and Play on: what the output is without the sample.
	local tone, qi = sampler_track ("Empty")
	tone:deactivate ()
	set_param (qi, "Play", 1)
	record ({ "Sampler", "Empty" }, "Again")
	close_session ()
end
