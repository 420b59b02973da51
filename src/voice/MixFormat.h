#pragma once

#include <cstddef>
#include <string>

#include "platform/audio/AudioEndpoints.h"

namespace kxo {

// The sample layouts the capture and render devices read and write.
enum class MixSampleType { Unsupported, Float32, Pcm16, Pcm24, Pcm32 };

// Rate, channel count and block size must be non-zero; plain or extensible PCM of 16, 24
// or 32 bits, or 32-bit float. The width tested is the container width.
MixSampleType mixSampleType(const WaveFormat& format);

// Bytes of one sample of one channel.
size_t mixSampleBytes(MixSampleType type);

// "tag=<format tag> bits=<container width>", as the logs report a format.
std::string mixFormatTagAndBits(const WaveFormat& format);

} // namespace kxo
