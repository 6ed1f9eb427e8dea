#pragma once

#include "dsp/Engine.h"
#include "kit/audio/IoFeed.h"

#include <atomic>

// Everything the window reads of the audio side, in one place: the engine's spectra and band
// meters, the I/O stage's meters and match, whether the sidechain carries a signal, and the
// processor's own block count and rate. Written on the audio thread, read on the message thread.
struct DisplayFeed
{
    const tarn::Engine::Display& engine;
    family::IoFeed& io;
    const std::atomic<bool>& sidechainActive;
    // Counts processed blocks, so the window tells audio arriving from a stopped transport.
    std::atomic<int> blockCount { 0 };
    std::atomic<double> sampleRate { 48000.0 };
};
