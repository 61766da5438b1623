#include "capture/sensing/ScreenshotImageHelpers.h"

#include <QBuffer>
#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

using namespace quenlith;

namespace {

constexpr qint64 target = 1280;
constexpr double legibility = 10.0;

QImage halves(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    painter.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    return image;
}

// A text editor: a title bar and lines of "text" on white.
QImage documentWindow()
{
    QImage image(1200, 800, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, 1200, 40, QColor(0x30, 0x30, 0x38));
    QRandomGenerator random(7);
    for (int line = 0; line < 30; ++line) {
        const int y = 70 + line * 24;
        int x = 40;
        while (x < 1000) {
            const int word = 20 + int(random.bounded(70));
            painter.fillRect(x, y, word, 10, QColor(0x22, 0x22, 0x22));
            x += word + 10;
        }
    }
    return image;
}

// A photo browser: a grid of coloured tiles on dark grey.
QImage galleryWindow()
{
    QImage image(1200, 800, QImage::Format_RGB32);
    image.fill(QColor(0x2a, 0x2a, 0x2a));
    QPainter painter(&image);
    QRandomGenerator random(11);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            painter.fillRect(30 + column * 290, 60 + row * 240, 260, 210,
                             QColor::fromHsv(int(random.bounded(360)), 200, 60 + int(random.bounded(190))));
        }
    }
    return image;
}

QImage reencoded(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", quality);
    return QImage::fromData(bytes, "JPG");
}

QImage withNoise(QImage image, int amplitude)
{
    QRandomGenerator random(3);
    image = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            auto jitter = [&](int value) {
                return std::clamp(value + int(random.bounded(2 * amplitude + 1)) - amplitude, 0, 255);
            };
            row[x] = qRgb(jitter(qRed(row[x])), jitter(qGreen(row[x])), jitter(qBlue(row[x])));
        }
    }
    return image;
}

int distance(std::uint64_t a, std::uint64_t b)
{
    return std::popcount(a ^ b);
}

} // namespace

TEST(DownsampleTest, ScalesTheLongerSideToTheTargetAndKeepsTheShorterLegible)
{
    struct Case {
        QSize input;
        QSize output;
    };
    const Case cases[] = {
        {{640, 400}, {1280, 800}},    // smaller pictures are enlarged
        {{2000, 2000}, {1280, 1280}}, // square
        {{3000, 120}, {6400, 256}},   // the shorter side is raised to 256, the longer follows
        {{400, 640}, {800, 1280}},    // portrait
        {{2560, 1600}, {1280, 800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input.width() << "x" << c.input.height());
        const QImage scaled = downsample(halves(c.input.width(), c.input.height()), target, legibility);
        ASSERT_EQ(scaled.size(), c.output);
        EXPECT_EQ(scaled.pixel(c.output.width() / 4, c.output.height() / 2), qRgb(255, 0, 0));
        EXPECT_EQ(scaled.pixel(3 * c.output.width() / 4, c.output.height() / 2), qRgb(0, 0, 255));
    }
    EXPECT_TRUE(downsample(QImage(), target, legibility).isNull());
}

TEST(DownsampleTest, MinimumLegibleDimensionIsThirteenTargetsOverTheLongerSideAtLeast256)
{
    struct Case {
        int width;
        int height;
        double legibility;
        int expected;
    };
    const Case cases[] = {
        {3000, 120, 10, 256}, {65, 30, 10, 256}, {40, 30, 10, 416}, {10, 20, 10, 832},
        {40, 30, 24, 416}, // the legibility setting cancels out
        {40, 30, 0, 256},  // an unusable setting keeps the floor
        {0, 0, 10, 256},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(minimumLegibleDimension(c.width, c.height, target, c.legibility), c.expected)
            << c.width << "x" << c.height << " at " << c.legibility;
    }
}

TEST(PerceptualHashTest, MatchesTheValueWorkedOutForA32By32GreyPicture)
{
    // Grey 0.5 plus a small positive amount of the cosine basis picture of each coefficient
    // with an even index (0, 2, ..., 60): the transform gives those 31 coefficients a positive
    // value and the other 32 (almost) nothing, so the median is one of the near-zero ones and
    // exactly the even bits 0 to 60 are set.
    constexpr double amplitude = 0.012;
    const double pi = std::acos(-1.0);
    QImage image(32, 32, QImage::Format_Grayscale8);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            double f = 0.5;
            for (int k = 0; k <= 60; k += 2) {
                const int p = (k + 1) % 8;
                const int q = (k + 1) / 8;
                f += amplitude * std::cos((2 * x + 1) * p * pi / 64) * std::cos((2 * y + 1) * q * pi / 64);
            }
            image.scanLine(y)[x] = uchar(std::lround(f * 255));
        }
    }
    EXPECT_EQ(perceptualHash(image), 0x1555555555555555ull);

    // The same picture upside down: the basis pictures with an odd vertical frequency change
    // sign, so their bits go; the even ones stay.
    const QImage flipped = image.mirrored(false, true);
    std::uint64_t expected = 0;
    for (int k = 0; k <= 60; k += 2) {
        if (((k + 1) / 8) % 2 == 0) {
            expected |= std::uint64_t(1) << k;
        }
    }
    const std::uint64_t hash = perceptualHash(flipped);
    EXPECT_EQ(hash & expected, expected);
    EXPECT_EQ(std::popcount(hash), 31);
}

TEST(PerceptualHashTest, HasBit63ClearAnd31BitsSetForDistinctCoefficients)
{
    QRandomGenerator random(42);
    for (int i = 0; i < 5; ++i) {
        QImage image(97, 61, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                image.setPixel(x, y, random.generate() | 0xFF000000u);
            }
        }
        const std::uint64_t hash = perceptualHash(image);
        EXPECT_EQ(hash >> 63, 0u);
        EXPECT_EQ(std::popcount(hash), 31);
    }
    EXPECT_EQ(perceptualHash(QImage()), 0u);
}

TEST(PerceptualHashTest, SurvivesReencodingAndNoiseButNotAChangeOfContent)
{
    const QImage document = documentWindow();
    const std::uint64_t hash = perceptualHash(document);
    // A quarter of the 64 bits is the default visual change threshold.
    constexpr int threshold = 16;
    EXPECT_LE(distance(hash, perceptualHash(reencoded(document, 80))), 3);
    EXPECT_LE(distance(hash, perceptualHash(reencoded(document, 40))), 4);
    EXPECT_LE(distance(hash, perceptualHash(withNoise(document, 3))), 3);
    EXPECT_LE(distance(hash, perceptualHash(document.scaled(600, 400, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))), 3);

    EXPECT_GE(distance(hash, perceptualHash(galleryWindow())), threshold);
    EXPECT_GE(distance(perceptualHash(galleryWindow()), perceptualHash(halves(1200, 800))), threshold);
}
