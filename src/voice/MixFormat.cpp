/*
 * Classifies a device's reported wave format into one of the sample layouts the capture and render
 * code can read. The format tag, and for extensible formats the sub-format, selects integer or
 * float, and the container width selects the size. A format that could make frame-by-frame reads
 * run past a packet comes back as Unsupported.
 */
#include "voice/MixFormat.h"

namespace kxo {
namespace {

// 8-bit and any other widths are not handled.
MixSampleType pcmType(uint16_t bits)
{
    switch (bits) {
    case 16:
        return MixSampleType::Pcm16;
    case 24:
        return MixSampleType::Pcm24;
    case 32:
        return MixSampleType::Pcm32;
    default:
        return MixSampleType::Unsupported;
    }
}

MixSampleType floatType(uint16_t bits)
{
    return bits == 32 ? MixSampleType::Float32 : MixSampleType::Unsupported;
}

MixSampleType declaredType(const WaveFormat& format)
{
    switch (format.formatTag) {
    case kWaveFormatPcm:
        return pcmType(format.bitsPerSample);
    case kWaveFormatIeeeFloat:
        return floatType(format.bitsPerSample);
    case kWaveFormatExtensible:
        // The sub-format is only read when the extension is large enough to hold it.
        if (format.extensionSize < kWaveFormatExtensibleSize) {
            return MixSampleType::Unsupported;
        }
        if (format.subFormat == WaveSubFormat::IeeeFloat) {
            return floatType(format.bitsPerSample);
        }
        if (format.subFormat == WaveSubFormat::Pcm) {
            return pcmType(format.bitsPerSample);
        }
        return MixSampleType::Unsupported;
    default:
        return MixSampleType::Unsupported;
    }
}

} // namespace

MixSampleType mixSampleType(const WaveFormat& format)
{
    if (format.samplesPerSec == 0 || format.channels == 0 || format.blockAlign == 0) {
        return MixSampleType::Unsupported;
    }
    const MixSampleType type = declaredType(format);
    // Frames are read with the block size as stride: a block smaller than its channels
    // would read past the packet.
    if (type != MixSampleType::Unsupported &&
        format.blockAlign < static_cast<size_t>(format.channels) * mixSampleBytes(type)) {
        return MixSampleType::Unsupported;
    }
    return type;
}

std::string mixFormatTagAndBits(const WaveFormat& format)
{
    return "tag=" + std::to_string(format.formatTag) + " bits=" + std::to_string(format.bitsPerSample);
}

size_t mixSampleBytes(MixSampleType type)
{
    switch (type) {
    case MixSampleType::Pcm16:
        return 2;
    case MixSampleType::Pcm24:
        return 3;
    case MixSampleType::Float32:
    // 32-bit PCM and float share a 4-byte container.
    case MixSampleType::Pcm32:
        return 4;
    case MixSampleType::Unsupported:
        break;
    }
    // Unsupported has no size; 0 lets callers detect it.
    return 0;
}

} // namespace kxo
