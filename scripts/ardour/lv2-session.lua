-- Driven by scripts/ardour-lv2-check.sh through ardour7-lua (headless, "None (Dummy)" backend):
--   create DIR NAME TRACK                         new 48 kHz session, one stereo track into the master
--   insert DIR NAME TRACK URI FRAMES FRESH SET    checks the region, inserts the plug-in, reads the
--                                                 fresh instance (FRESH), sets SET, saves
--   verify DIR NAME TRACK URI SET LATENCY         reopens the saved session and reads it all back
-- FRESH and SET are "symbol=value,..." lists. The plug-in's control inputs come in RUVI_PORTS, one
-- "port-index symbol default" per line. Each failed check prints "FAIL: ..."; the last line is
-- "RESULT <number of failed checks>", so a run that dies early is told apart from one that failed.

local mode = arg[1]
local failures = 0

local function fail(msg)
	failures = failures + 1
	print("FAIL: " .. msg)
end

local function check(cond, msg)
	if cond then
		print("ok: " .. msg)
	else
		fail(msg)
	end
	return cond
end

local function near(a, b)
	return a ~= nil and math.abs(a - b) <= 1e-4 * math.max(1, math.abs(b))
end

local function fmt(v)
	if v == nil then return "nil" end
	if v == math.floor(v) and math.abs(v) < 1e9 then return string.format("%d", v) end
	return string.format("%g", v)
end

local function finish()
	print("RESULT " .. failures)
end

-- "symbol=value,..." -> ordered list of { symbol, value }
local function parse_settings(text)
	local list = {}
	for sym, val in string.gmatch(text or "", "([%w_]+)=([-%d%.eE+]+)") do
		list[#list + 1] = { symbol = sym, value = tonumber(val) }
	end
	return list
end

local function parse_ports()
	local ports, by_symbol = {}, {}
	for line in string.gmatch(os.getenv("RUVI_PORTS") or "", "[^\n]+") do
		local idx, sym, def = string.match(line, "^(%d+)%s+(%S+)%s+(%S+)")
		if idx then
			local p = { index = tonumber(idx), symbol = sym, default = tonumber(def) }
			ports[#ports + 1] = p
			by_symbol[sym] = p
		end
	end
	return ports, by_symbol
end

-- Ardour's own control for an LV2 port, as its generic editor and automation use it.
local function control(pi, port_index)
	local c = pi:to_automatable():automation_control(
		Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, port_index), false)
	if c:isnil() then return nil end
	return c
end

local function read_all(pi, ports)
	local values = {}
	for _, p in ipairs(ports) do
		local c = control(pi, p.index)
		if c then values[p.symbol] = c:get_value() end
	end
	return values
end

local function print_values(title, ports, values)
	print(title .. " (" .. #ports .. " control inputs):")
	local line = {}
	for _, p in ipairs(ports) do
		line[#line + 1] = p.symbol .. "=" .. fmt(values[p.symbol])
		if #line == 8 then
			print("  " .. table.concat(line, " "))
			line = {}
		end
	end
	if #line > 0 then print("  " .. table.concat(line, " ")) end
end

-- Every port equals `expected` where given, its Turtle default otherwise; a port read under
-- another one's index shows up here.
local function compare(ports, values, expected, what)
	local wanted = {}
	for _, e in ipairs(expected) do wanted[e.symbol] = e.value end
	local others = 0
	for _, p in ipairs(ports) do
		local want = wanted[p.symbol]
		if want == nil then
			if not near(values[p.symbol], p.default) then
				others = others + 1
				fail(what .. ": " .. p.symbol .. " = " .. fmt(values[p.symbol]) .. ", default " .. fmt(p.default))
			end
		end
	end
	for _, e in ipairs(expected) do
		check(near(values[e.symbol], e.value),
			what .. ": " .. e.symbol .. " = " .. fmt(values[e.symbol]) .. " (expected " .. fmt(e.value) .. ")")
	end
	check(others == 0, what .. ": the other " .. (#ports - #expected) .. " controls at their defaults")
end

local function find_insert(route, uri)
	local i = 0
	while true do
		local proc = route:nth_processor(i)
		if proc:isnil() then return nil end
		local pi = proc:to_insert()
		if not pi:isnil() and pi:plugin(0):unique_id() == uri then return pi end
		i = i + 1
	end
end

local function start_engine()
	local backend = AudioEngine:set_backend("None (Dummy)", "", "")
	if not backend or AudioEngine:current_backend_name() ~= "Dummy" then
		fail("could not start the Dummy backend")
		return false
	end
	return true
end

local function run_create(dir, name, track)
	local s = create_session(dir, name, 48000)
	if not s then return fail("create_session " .. dir .. " " .. name) end
	check(s:nominal_sample_rate() == 48000, "session rate " .. s:nominal_sample_rate())
	local tl = s:new_audio_track(2, 2, nil, 1, track, ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true)
	local t = tl:front()
	-- Connected here rather than left to the auto-connect thread, which may not have run by the save.
	local master = s:master_out()
	for i = 0, 1 do
		local out, into = t:output():audio(i), master:input():audio(i):name()
		out:connect(into)
		check(out:connected_to(into), out:name() .. " -> " .. into)
	end
	s:save_state("", false, false, false, false, false)
	close_session()
end

local function run_insert(dir, name, track, uri, frames, fresh, set)
	local ports, by_symbol = parse_ports()
	if #ports == 0 then return fail("no control ports in RUVI_PORTS") end
	local s = load_session(dir, name)
	if not s then return fail("load_session " .. dir .. " " .. name) end
	local route = s:route_by_name(track)
	local pl = route:to_track():playlist()
	if check(pl:n_regions() == 1, "track " .. track .. " holds " .. pl:n_regions() .. " region(s)") then
		local r
		for region in pl:region_list():iter() do r = region:to_audioregion() end
		check(r:position():samples() == 0 and r:length():samples() == frames,
			"region at sample " .. r:position():samples() .. ", " .. r:length():samples() .. " samples long")
		local peak = r:maximum_amplitude(nil)
		check(peak > 0.1, string.format("region peak %.3f", peak))
	end
	local range = s:locations():session_range_location()
	check(range and range:start():samples() == 0 and range:_end():samples() == frames,
		"session range 0.." .. (range and range:_end():samples() or -1))

	local proc = ARDOUR.LuaAPI.new_plugin(s, uri, ARDOUR.PluginType.LV2, "")
	if proc:isnil() then
		fail("Ardour found no LV2 plug-in " .. uri)
		close_session()
		return
	end
	check(route:add_processor_by_index(proc, 0, nil, true) == 0, "inserted on " .. track)
	local pi = proc:to_insert()
	local plugin = pi:plugin(0)
	print("plug-in: " .. plugin:name() .. " <" .. plugin:unique_id() .. ">, " .. plugin:parameter_count() .. " ports")
	check(pi:active(), "insert active")

	local missing = 0
	for _, p in ipairs(ports) do
		if not control(pi, p.index) then
			missing = missing + 1
			fail("no Ardour control for port " .. p.index .. " (" .. p.symbol .. ")")
		end
	end
	check(missing == 0, "a control for each of the " .. #ports .. " control inputs")

	local values = read_all(pi, ports)
	print_values("fresh instance", ports, values)
	compare(ports, values, parse_settings(fresh), "fresh instance")
	print(string.format("latency on the fresh instance: %d samples", pi:signal_latency()))

	local settings = parse_settings(set)
	for _, e in ipairs(settings) do
		local p = by_symbol[e.symbol]
		local c = p and control(pi, p.index)
		if c then
			c:set_value(e.value, PBD.GroupControlDisposition.NoGroup)
		else
			fail("cannot set " .. e.symbol)
		end
	end
	-- Let a few cycles run so the plug-in sees the new values (and reports its new latency).
	ARDOUR.LuaAPI.wait_for_process_callback(8, 2000)
	values = read_all(pi, ports)
	compare(ports, values, settings, "after setting")
	print(string.format("latency after setting: %d samples (route %d)", pi:signal_latency(), route:signal_latency()))

	s:save_state("", false, false, false, false, false)
	print("saved " .. ARDOUR.LuaAPI.build_filename(s:path(), name .. ".ardour"))
	close_session()
end

local function run_verify(dir, name, track, uri, set, latency)
	local ports = parse_ports()
	if #ports == 0 then return fail("no control ports in RUVI_PORTS") end
	local s = load_session(dir, name)
	if not s then return fail("load_session " .. dir .. " " .. name) end
	local route = s:route_by_name(track)
	local pi = find_insert(route, uri)
	if not pi then
		fail("no insert of " .. uri .. " on " .. track .. " after reopening")
		close_session()
		return
	end
	check(pi:active(), "insert active after reopening")
	ARDOUR.LuaAPI.wait_for_process_callback(8, 2000)
	local values = read_all(pi, ports)
	print_values("reopened session", ports, values)
	compare(ports, values, parse_settings(set), "reopened")
	check(pi:signal_latency() == latency,
		string.format("latency Ardour sees after reopening: %d samples (expected %d; route %d)",
			pi:signal_latency(), latency, route:signal_latency()))
	close_session()
end

if not start_engine() then
	finish()
elseif mode == "create" then
	run_create(arg[2], arg[3], arg[4])
	finish()
elseif mode == "insert" then
	run_insert(arg[2], arg[3], arg[4], arg[5], tonumber(arg[6]), arg[7], arg[8])
	finish()
elseif mode == "verify" then
	run_verify(arg[2], arg[3], arg[4], arg[5], arg[6], tonumber(arg[7]))
	finish()
else
	fail("unknown mode " .. tostring(mode))
	finish()
end
