// The LV2 bundle as a Linux host meets it: a small host on lilv (the library Ardour, jalv and
// Carla load LV2 with) that reads the ports, sets values the way a host does, saves and restores
// state and reads the latency port, with no JUCE in between.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Must equal the URI the bundle declares; otherwise the lookup in World finds nothing and plugin
// stays null.
constexpr const char* pluginUri = "urn:ovaudio:ruvozidov-ruvi";
constexpr double rate = 48000.0;
// Used for the announced maximum block length, the audio buffers and each run, so these three
// cannot drift apart.
constexpr int blockSize = 256;

// Hands out numbers for URIs, the same one on each repeated request. feature stores this object's
// address, so the map has to stay where it is for as long as a plug-in instance may call it.
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const std::scoped_lock lock (mutex);
        // Numbers start at 1 because LV2 reserves 0 for "no URID": the first URI gets 1, the
        // second 2. For a known URI emplace inserts nothing and returns the existing entry with
        // its old number.
        const auto [it, added] = ids.emplace (uri, (LV2_URID) (ids.size() + 1));
        if (added)
            uris.push_back (it->first);
        return it->second;
    }

    // LV2 wants a plain C function, so the lambda captures nothing and finds the object through
    // the handle.
    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle h, const char* uri) {
                              return static_cast<UridMap*> (h)->map (uri);
                          } };

private:
    std::mutex mutex;
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

// The world with only our bundle loaded.
class World
{
public:
    World()
    {
        const auto* bundle = RUVI_LV2_BUNDLE;
        // lilv expects a bundle URI to end in a slash, since it resolves the bundle's files
        // relative to it.
        LilvNode* uri = lilv_new_file_uri (world, nullptr, (std::string (bundle) + "/").c_str());
        lilv_world_load_bundle (world, uri);
        lilv_node_free (uri);
        LilvNode* pluginNode = lilv_new_uri (world, pluginUri);
        // The plugin pointer is owned by the world and is not freed here. It is null when the
        // bundle did not load or lacks the URI, which the first test asserts on before using it.
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginNode);
        lilv_node_free (pluginNode);
    }
    ~World()
    {
        // Members are destroyed only after this body, so without the explicit clear the nodes
        // would be freed when their world is already gone.
        nodes.clear(); // they belong to the world
        lilv_world_free (world);
    }

    // The World keeps the node, so callers must not free it. The returned pointer stays valid when
    // the vector grows, because only the unique_ptr moves.
    LilvNode* uri (const char* text) { return nodes.emplace_back (lilv_new_uri (world, text), &lilv_node_free).get(); }

    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    // Shared by all instances of this World, so a number stored in a state saved from one instance
    // means the same URI when another restores it.
    UridMap urids;

private:
    std::vector<std::unique_ptr<LilvNode, void (*) (LilvNode*)>> nodes;
};

struct PortInfo
{
    std::string symbol;
    bool control = false, audio = false, atom = false, input = false;
    float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
    bool sideChain = false;
};

// The position in the result is the LV2 port index, and Instance connects ports by it; skipping or
// sorting entries here would wire buffers to the wrong ports.
std::vector<PortInfo> portsOf (World& w)
{
    std::vector<PortInfo> ports;
    auto* controlClass = w.uri (LV2_CORE__ControlPort);
    auto* audioClass = w.uri (LV2_CORE__AudioPort);
    auto* atomClass = w.uri (LV2_ATOM__AtomPort);
    auto* inputClass = w.uri (LV2_CORE__InputPort);
    auto* sideChain = w.uri (LV2_CORE_PREFIX "isSideChain");
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (w.plugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (w.plugin, i);
        PortInfo info;
        info.symbol = lilv_node_as_string (lilv_port_get_symbol (w.plugin, port));
        info.control = lilv_port_is_a (w.plugin, port, controlClass);
        info.audio = lilv_port_is_a (w.plugin, port, audioClass);
        info.atom = lilv_port_is_a (w.plugin, port, atomClass);
        info.input = lilv_port_is_a (w.plugin, port, inputClass);
        info.sideChain = lilv_port_has_property (w.plugin, port, sideChain);
        // lilv gives the caller ownership of these three nodes. A port without a range leaves them
        // null, and its values become 0.
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (w.plugin, port, &def, &min, &max);
        info.defaultValue = def != nullptr ? lilv_node_as_float (def) : 0.0f;
        info.minimum = min != nullptr ? lilv_node_as_float (min) : 0.0f;
        info.maximum = max != nullptr ? lilv_node_as_float (max) : 0.0f;
        lilv_node_free (def);
        lilv_node_free (min);
        lilv_node_free (max);
        ports.push_back (info);
    }
    return ports;
}

// One instance with every port connected as a host connects it: control ports at their defaults.
class Instance
{
public:
    // Options and features must be complete before instantiation, and every buffer must have its
    // final size before it is connected. If instantiation fails, controls and audio stay empty, so
    // check ok() before touching anything else.
    explicit Instance (World& w)
        : world (w)
        , ports (portsOf (w))
    {
        const int32_t maxBlock = blockSize, sequenceSize = 1 << 16;
        // The options point at members rather than at the locals above, so they stay valid after
        // the constructor. Their values are filled in below, still before the plug-in can read
        // them. The all-zero third entry ends the list.
        options = { { { LV2_OPTIONS_INSTANCE,
                        0,
                        w.urids.map (LV2_BUF_SIZE__maxBlockLength),
                        sizeof (int32_t),
                        w.urids.map (LV2_ATOM__Int),
                        &maxBlockValue },
                      { LV2_OPTIONS_INSTANCE,
                        0,
                        w.urids.map (LV2_BUF_SIZE__sequenceSize),
                        sizeof (int32_t),
                        w.urids.map (LV2_ATOM__Int),
                        &sequenceSizeValue },
                      { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } } };
        maxBlockValue = maxBlock;
        sequenceSizeValue = sequenceSize;
        // These structures point into this object and are passed again by save() and restore(), so
        // an Instance must not be moved. The trailing null ends the feature list.
        mapFeature = { LV2_URID__map, &w.urids.feature };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        features = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

        instance = lilv_plugin_instantiate (w.plugin, rate, features.data());
        if (instance == nullptr)
            return;

        // Sized once, with one entry per port whatever its kind, so port index and vector index
        // agree. Resizing after the connections are made would leave the plug-in with dangling
        // pointers.
        controls.resize (ports.size(), 0.0f);
        audio.resize (ports.size());
        for (uint32_t i = 0; i < ports.size(); ++i)
        {
            auto& p = ports[i];
            if (p.control)
            {
                controls[i] = p.input ? p.defaultValue : 0.0f;
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
            else if (p.audio)
            {
                audio[i].assign (blockSize, 0.0f);
                lilv_instance_connect_port (instance, i, audio[i].data());
            }
            else if (p.atom)
            {
                // There is one buffer per direction, enough for the bundle's single atom input
                // "in" and single atom output "out".
                lilv_instance_connect_port (instance,
                                            i,
                                            p.input ? (void*) inputSequence.data() : (void*) outputSequence.data());
            }
        }
        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        // The plug-in is shut down while its connected buffers still exist, as members are
        // destroyed after this body.
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool ok() const { return instance != nullptr; }

    uint32_t indexOf (const std::string& symbol) const
    {
        for (uint32_t i = 0; i < ports.size(); ++i)
            if (ports[i].symbol == symbol)
                return i;
        // An unknown symbol fails the test but still yields index 0, so the caller carries on with
        // the first port instead of reading out of range.
        ADD_FAILURE() << "no port " << symbol;
        return 0;
    }

    // This is the very float the plug-in is connected to: a value written here is seen at the next
    // run, and an output such as "latency" is read the same way.
    float& control (const std::string& symbol) { return controls[indexOf (symbol)]; }

    // Events the plug-in wrote to its output sequence in the last run.
    int eventsOut()
    {
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (outputSequence.data());
        // Any other type, such as the Chunk that run() puts there, means the plug-in wrote no
        // sequence; -1 tells that apart from an empty one.
        if (sequence->atom.type != world.urids.map (LV2_ATOM__Sequence))
            return -1;
        int count = 0;
        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
        {
            (void) event;
            ++count;
        }
        return count;
    }

    // Runs one block: both main inputs get in, the sidechain silence; returns the left output.
    std::vector<float> run (const float* in)
    {
        // A sequence whose size covers only its body header holds no events.
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (inputSequence.data());
        sequence->atom.type = world.urids.map (LV2_ATOM__Sequence);
        sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
        sequence->body = { 0, 0 };
        auto* out = reinterpret_cast<LV2_Atom*> (outputSequence.data());
        // By LV2 convention an output atom enters run() as a Chunk whose size is the room
        // available, here 65536 - 8 = 65528 bytes. The plug-in overwrites both fields, so they
        // have to be set again for each block.
        out->type = world.urids.map (LV2_ATOM__Chunk);
        out->size = (uint32_t) (outputSequence.size() * sizeof (uint64_t) - sizeof (LV2_Atom));

        for (const auto& symbol : { "audio_in_1", "audio_in_2" })
            std::memcpy (audio[indexOf (symbol)].data(), in, sizeof (float) * blockSize);
        lilv_instance_run (instance, blockSize);
        return audio[indexOf ("audio_out_1")];
    }

    // The host's side of state: port values it saves and restores itself.
    LilvState* save()
    {
        // lilv fetches port values through portValue and adds what the plug-in stores itself. The
        // null directories mean no files go with the state. The caller frees the result with
        // lilv_state_free.
        return lilv_state_new_from_instance (world.plugin,
                                             instance,
                                             &world.urids.feature,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             &Instance::portValue,
                                             this,
                                             0,
                                             features.data());
    }

    void restore (const LilvState* state, bool withParameterPorts = true)
    {
        // Set before the call, because lilv calls setPortValue while lilv_state_restore is still
        // running.
        restoringParameterPorts = withParameterPorts;
        lilv_state_restore (state, instance, &Instance::setPortValue, this, 0, features.data());
    }

    World& world;
    const std::vector<PortInfo> ports;
    std::vector<float> controls;

private:
    static const void* portValue (const char* symbol, void* self, uint32_t* size, uint32_t* type)
    {
        auto& me = *static_cast<Instance*> (self);
        const auto i = me.indexOf (symbol);
        *size = sizeof (float);
        *type = me.world.urids.map (LV2_ATOM__Float);
        return &me.controls[i];
    }

    static void setPortValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t)
    {
        auto& me = *static_cast<Instance*> (self);
        // With the flag off, only ports up to "enabled" at index 10 take their saved value. The
        // parameters then keep their defaults on the ports, and the sound has to come from the
        // plug-in's own state.
        const auto i = me.indexOf (symbol);
        // A session saved before the parameters were ports has values for the fixed ports only.
        if (size == sizeof (float) && (me.restoringParameterPorts || i <= me.indexOf ("enabled")))
            std::memcpy (&me.controls[i], value, sizeof (float));
    }

    LilvInstance* instance = nullptr;
    int32_t maxBlockValue = 0, sequenceSizeValue = 0;
    std::array<LV2_Options_Option, 3> options {};
    LV2_Feature mapFeature {}, optionsFeature {}, boundedFeature {};
    std::array<const LV2_Feature*, 4> features {};
    std::vector<std::vector<float>> audio;
    std::vector<uint64_t> inputSequence = std::vector<uint64_t> (1024);
    // 8192 words of 8 bytes are the 65536 bytes announced as sequenceSize; change both together.
    // The 64-bit elements also give atoms the alignment they need.
    std::vector<uint64_t> outputSequence = std::vector<uint64_t> (1 << 13);
    bool restoringParameterPorts = true;
};

std::vector<float> sineBlock (int block, float amplitude = 0.5f)
{
    std::vector<float> x (blockSize);
    // The phase runs on from the block number, so consecutive blocks join without a step: block 1
    // starts at sample 256.
    for (int i = 0; i < blockSize; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * M_PI * 997.0 * (block * blockSize + i) / rate);
    return x;
}

// The left output over some blocks of the same sine.
std::vector<float> render (Instance& instance, int blocks)
{
    // Starts at sine block 0 on every call, which lets outputs of different instances be compared
    // sample by sample.
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b)
    {
        const auto y = instance.run (sineBlock (b).data());
        out.insert (out.end(), y.begin(), y.end());
    }
    return out;
}

double rmsDb (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    // The tiny term turns silence into -300 dB instead of minus infinity. from must be below
    // x.size(), or the division is 0 / 0. A full sine of amplitude 0.5 has a mean square of 0.125,
    // about -9 dB.
    return 10.0 * std::log10 (sum / (double) (x.size() - from) + 1e-30);
}

double worstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    double worst = 0.0;
    // Only the common length is compared, and two empty inputs give 0, so callers pass vectors of
    // equal length.
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        worst = std::max (worst, (double) std::abs (a[i] - b[i]));
    return worst;
}
} // namespace

// Today's ports keep their indices; every parameter but the bypass follows as a control port with
// its real default; the sidechain's inputs say what they are.
TEST (Lv2Host, PortsCarryEveryParameterWithItsDefault)
{
    World w;
    ASSERT_NE (w.plugin, nullptr);
    const auto ports = portsOf (w);

    const std::vector<std::string> fixed { "audio_in_1",  "audio_in_2",   "audio_in_3", "audio_in_4",
                                           "audio_out_1", "audio_out_2",  "in",         "out",
                                           "latency",     "freeWheeling", "enabled" };
    // Fatal, unlike the checks after it, because the next loop indexes ports by the fixed list.
    ASSERT_GT (ports.size(), fixed.size());
    for (size_t i = 0; i < fixed.size(); ++i)
        EXPECT_EQ (ports[i].symbol, fixed[i]) << "port " << i;
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (ports[i].sideChain, i >= 2) << ports[i].symbol;

    std::set<std::string> symbols;
    for (size_t i = fixed.size(); i < ports.size(); ++i)
    {
        const auto& p = ports[i];
        EXPECT_TRUE (p.control && p.input) << p.symbol;
        // The strict minimum < maximum also catches a port without a range, which portsOf reports
        // as 0 to 0.
        EXPECT_TRUE (p.minimum <= p.defaultValue && p.defaultValue <= p.maximum && p.minimum < p.maximum) << p.symbol;
        symbols.insert (p.symbol);
    }
    EXPECT_EQ (symbols.size(), 81u) << "82 parameters, the bypass on the enabled port";
    EXPECT_EQ (symbols.count ("bypass"), 0u);

    const std::map<std::string, float> defaults { { "bands", 4.0f },
                                                  { "b1_thr", -24.0f },
                                                  { "freq1", 120.0f },
                                                  { "phase", 0.0f },
                                                  { "outGain", 0.0f } };
    for (const auto& entry : defaults)
    {
        const auto it =
            std::find_if (ports.begin(), ports.end(), [&] (const PortInfo& p) { return p.symbol == entry.first; });
        ASSERT_NE (it, ports.end()) << entry.first;
        EXPECT_EQ (it->defaultValue, entry.second) << entry.first;
    }
}

// Values set through the ports are heard, and a port left alone never overrides anything.
TEST (Lv2Host, ValuesSetThroughPortsAreHeard)
{
    World w;
    Instance plain (w), quieter (w), bypassed (w);
    ASSERT_TRUE (plain.ok() && quieter.ok() && bypassed.ok());
    quieter.control ("outGain") = -12.0f;
    bypassed.control ("enabled") = 0.0f;
    // Low thresholds make any processing that leaks past the bypass obvious; at the defaults a
    // leak could be smaller.
    bypassed.control ("b1_thr") = -60.0f;
    bypassed.control ("b2_thr") = -60.0f;

    const auto a = render (plain, 80), b = render (quieter, 80), c = render (bypassed, 80);
    // Values travel on the ports: nothing on the output sequence (it held a patch:Set every block).
    EXPECT_EQ (plain.eventsOut() + quieter.eventsOut() + bypassed.eventsOut(), 0);
    // Skips 60 * 256 = 15360 samples, 0.32 s, and leaves the last 20 blocks for measuring.
    const auto settled = (size_t) (60 * blockSize);
    // Both instances differ only in outGain, so subtracting the levels cancels whatever the
    // default settings do to the sine.
    EXPECT_NEAR (rmsDb (b, settled) - rmsDb (a, settled), -12.0, 0.05);
    // Bypassed: the input itself once the crossfade is over.
    std::vector<float> input;
    for (int blk = 0; blk < 80; ++blk)
    {
        const auto x = sineBlock (blk);
        input.insert (input.end(), x.begin(), x.end());
    }
    // Compared without any shift, so the bypassed path must not delay the signal at the default
    // phase.
    EXPECT_LT (worstDifference (std::vector<float> (c.begin() + (long) settled, c.end()),
                                std::vector<float> (input.begin() + (long) settled, input.end())),
               1e-6);
}

// A saved state restores its values and its latency, with the latency port right before the first
// run; a state whose host kept no parameter ports (a session saved by an older build) still
// restores its sound.
TEST (Lv2Host, RestoredStateKeepsItsValuesAndLatency)
{
    World w;
    Instance original (w);
    ASSERT_TRUE (original.ok());
    // All four values differ from their defaults (0, 4, -24 and 120), so a restore that does
    // nothing cannot pass.
    original.control ("phase") = 1.0f;
    original.control ("bands") = 3.0f;
    original.control ("b1_thr") = -40.0f;
    original.control ("freq1") = 250.0f;
    // A phase the host changes reaches the latency port once the plug-in's message thread has
    // taken it in: a few milliseconds, as blocks come in real time.
    for (int i = 0; i < 200 && original.control ("latency") != 2303.0f; ++i)
    {
        // At most 200 rounds of 5 ms, about a second; if the latency has not arrived by then, the
        // check below reports it.
        render (original, 1);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    EXPECT_EQ (original.control ("latency"), 2303.0f);
    LilvState* state = original.save();
    ASSERT_NE (state, nullptr);

    Instance reference (w); // set through its ports only
    for (const auto& [symbol, value] : std::map<std::string, float> { { "phase", 1.0f },
                                                                      { "bands", 3.0f },
                                                                      { "b1_thr", -40.0f },
                                                                      { "freq1", 250.0f } })
        reference.control (symbol) = value;
    const auto expected = render (reference, 40);

    // Both passes restore the same state into a fresh instance. In the second, the untouched ports
    // still hold defaults, and they must not override the restored values when blocks start
    // running.
    for (const auto withPorts : { true, false })
    {
        SCOPED_TRACE (withPorts ? "host restores the ports too" : "host has no parameter ports saved");
        Instance restored (w);
        ASSERT_TRUE (restored.ok());
        restored.restore (state, withPorts);
        EXPECT_EQ (restored.control ("latency"), 2303.0f) << "known before the first run";
        if (withPorts)
        {
            for (const auto& symbol : { "phase", "bands", "b1_thr", "freq1" })
                EXPECT_EQ (restored.control (symbol), original.control (symbol)) << symbol;
        }
        const auto out = render (restored, 40);
        EXPECT_EQ (restored.control ("latency"), 2303.0f);
        EXPECT_LT (worstDifference (out, expected), 1e-6) << "sounds as it was saved";
    }
    lilv_state_free (state);
}
