// Writes the wait window's animation: eight dots on a circle, the brightest one turning, as an
// animated GIF. The picture is the program's own and is made at build time from this source.
//
// The image data is stored without compression: 7-bit pixel codes in 8-bit LZW codes, with a
// clear code often enough that the code width never grows. Every GIF reader decodes it.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <vector>

namespace {

constexpr int Size = 40;
constexpr int Frames = 12;
constexpr int Dots = 8;
constexpr int Shades = 8;
constexpr int FrameDelay = 8; // hundredths of a second

// Palette index 0 is the window's background; 1..Shades run from the brand colour to a pale grey.
void WritePalette(std::vector<uint8_t> &out)
{
    const int brand[3] = {0x20, 0x42, 0x88};
    const int pale[3] = {0xD8, 0xDE, 0xEA};
    for (int i = 0; i < 128; ++i) {
        int rgb[3] = {0xF0, 0xF0, 0xF0};
        if (i >= 1 && i <= Shades)
            for (int c = 0; c < 3; ++c)
                rgb[c] = brand[c] + (pale[c] - brand[c]) * (i - 1) / (Shades - 1);
        for (int c = 0; c < 3; ++c)
            out.push_back(uint8_t(rgb[c]));
    }
}

std::vector<uint8_t> DrawFrame(int frame)
{
    std::vector<uint8_t> pixels(Size * Size, 0);
    const double centre = (Size - 1) / 2.0;
    const double orbit = Size * 0.34;
    const double radius = Size * 0.09;
    for (int dot = 0; dot < Dots; ++dot) {
        const double angle = 2 * std::numbers::pi * dot / Dots - std::numbers::pi / 2;
        const double cx = centre + orbit * std::cos(angle);
        const double cy = centre + orbit * std::sin(angle);
        // The leading dot is darkest; those behind it fade.
        const int lead = (frame * Dots / Frames) % Dots;
        const int behind = (lead - dot + Dots) % Dots;
        const uint8_t shade = uint8_t(1 + behind * (Shades - 1) / (Dots - 1));
        const double r = radius * (1.0 - 0.05 * behind);
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                    pixels[size_t(y * Size + x)] = shade;
    }
    return pixels;
}

void WriteWord(std::vector<uint8_t> &out, int value)
{
    out.push_back(uint8_t(value & 0xFF));
    out.push_back(uint8_t((value >> 8) & 0xFF));
}

void WriteImageData(std::vector<uint8_t> &out, const std::vector<uint8_t> &pixels)
{
    constexpr uint8_t MinCodeSize = 7;
    constexpr uint8_t ClearCode = 128;
    constexpr uint8_t EndCode = 129;
    std::vector<uint8_t> codes;
    int sinceClear = 0;
    codes.push_back(ClearCode);
    for (uint8_t pixel : pixels) {
        // 126 codes after a clear would widen the codes to 9 bits; clear well before that.
        if (sinceClear == 100) {
            codes.push_back(ClearCode);
            sinceClear = 0;
        }
        codes.push_back(pixel);
        ++sinceClear;
    }
    codes.push_back(EndCode);
    out.push_back(MinCodeSize);
    for (size_t i = 0; i < codes.size(); i += 255) {
        const size_t n = std::min<size_t>(255, codes.size() - i);
        out.push_back(uint8_t(n));
        out.insert(out.end(), codes.begin() + long(i), codes.begin() + long(i + n));
    }
    out.push_back(0);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.gif>\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> out;
    const char header[] = "GIF89a";
    out.insert(out.end(), header, header + 6);
    WriteWord(out, Size);
    WriteWord(out, Size);
    out.push_back(0xF6); // global colour table of 128 entries
    out.push_back(0);    // background
    out.push_back(0);
    WritePalette(out);
    // Loop for ever.
    const uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                            0x03, 0x01, 0x00, 0x00, 0x00};
    out.insert(out.end(), loop, loop + sizeof loop);
    for (int frame = 0; frame < Frames; ++frame) {
        // Graphic control: delay, background index 0 transparent.
        const uint8_t control[] = {0x21, 0xF9, 0x04, 0x09, uint8_t(FrameDelay), 0x00, 0x00, 0x00};
        out.insert(out.end(), control, control + sizeof control);
        out.push_back(0x2C);
        WriteWord(out, 0);
        WriteWord(out, 0);
        WriteWord(out, Size);
        WriteWord(out, Size);
        out.push_back(0);
        WriteImageData(out, DrawFrame(frame));
    }
    out.push_back(0x3B);
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(out.data()), std::streamsize(out.size()));
    return file.good() ? 0 : 1;
}
