/*
 * Checks that images loaded by Qt become bitmaps and DIBs with the colours a viewer would see.
 * Each test writes a small file to a temporary directory and loads it back, so the conversion
 * meets whatever pixel format Qt's reader picks. Qt writes the PNG itself; the GIF and TIFF come
 * from a Python script. Single pixels are then compared.
 */
#include "viewer/imaging/qt/MCBitmapExchange.h"

#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <cstdlib>
#include <string>

namespace tavren::imaging {
namespace {

std::array<int, 3> Px(const MCBitmap& b, int x, int y)
{
    // Holds for 24-bit bitmaps only: three bytes a pixel, red first, with rows GetRowBytes apart.
    const std::uint8_t* p = b.GetBits() + static_cast<std::size_t>(y) * b.GetRowBytes() + 3 * x;
    return {p[0], p[1], p[2]};
}

// Writes a fixture with the system python's imaging library; false when absent.
bool MakeWithPil(const std::string& script)
{
    // The script is put inside double quotes for the shell, so it may use only single quotes
    // itself.
    const std::string cmd = TAVREN_TEST_PYTHON " -c \"" + script + "\" >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

TEST(MCBitmapExchange, PngWithAlphaComesOutAsItLooks)
{
    test::TempDir dir;
    QImage argb(2, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(200, 100, 50, 255));
    // Colour is kept under alpha 0, so a conversion that merely dropped alpha would give 200, 100,
    // 50 instead of black.
    argb.setPixel(1, 0, qRgba(200, 100, 50, 0));
    const QString path = QString::fromStdString(dir.path().string() + "/a.png");
    ASSERT_TRUE(argb.save(path, "PNG"));
    const QImage loaded(path);
    MCBitmap b = CreateFromGdiplus(&loaded);
    ASSERT_NE(b.GetBlock(), nullptr);
    EXPECT_EQ(b.GetHeader().bitsPerPixel, 24);
    EXPECT_EQ(b.GetHeader().windowCenter, 128);
    EXPECT_EQ(b.GetHeader().windowWidth, 256);
    EXPECT_EQ(Px(b, 0, 0), (std::array<int, 3>{200, 100, 50}));
    EXPECT_EQ(Px(b, 1, 0), (std::array<int, 3>{0, 0, 0}));  // transparent over black

    MCDib d;
    CreateDibFromGdiplus(d, &loaded);
    ASSERT_NE(d.dib, nullptr);
    bool noTable;
    const std::uint8_t* bits = GetDibBits(d.dib, noTable);
    EXPECT_EQ(bits[0], 50);  // blue, green, red
    EXPECT_EQ(bits[2], 200);
    // One row of two 24-bit pixels takes 6 bytes, padded to 8, after the 40-byte header.
    EXPECT_EQ(d.size, 40 + 8);

    EXPECT_EQ(CreateFromGdiplus(nullptr).GetBlock(), nullptr);
}

TEST(MCBitmapExchange, GifAndSixteenBitTiff)
{
    test::TempDir dir;
    const std::string gif = dir.path().string() + "/p.gif", tif = dir.path().string() + "/g.tif";
    // The palette is 9 bytes of colours plus 759 zeros, which makes the 768 bytes of 256 entries.
    const bool made =
        MakeWithPil("from PIL import Image; im=Image.new('P',(2,1)); "
                    "im.putpalette([0,0,0, 255,0,0, 0,0,255]+[0]*759); im.putpixel((0,0),1); "
                    "im.putpixel((1,0),2); im.save('" + gif + "'); "
                    "import numpy as np; a=np.array([[0,65535]],dtype=np.uint16); "
                    "Image.fromarray(a).save('" + tif + "')");
    if (!made)
        TAVREN_MISSING_TOOL() << "the system python with PIL and numpy is needed to write the fixtures";

    const QImage gifImage(QString::fromStdString(gif));
    ASSERT_FALSE(gifImage.isNull());
    MCBitmap fromGif = CreateFromGdiplus(&gifImage);
    ASSERT_NE(fromGif.GetBlock(), nullptr);
    EXPECT_EQ(Px(fromGif, 0, 0), (std::array<int, 3>{255, 0, 0}));  // palette colour, not the index
    EXPECT_EQ(Px(fromGif, 1, 0), (std::array<int, 3>{0, 0, 255}));

    const QImage tifImage(QString::fromStdString(tif));
    ASSERT_FALSE(tifImage.isNull());
    MCBitmap fromTif = CreateFromGdiplus(&tifImage);
    ASSERT_NE(fromTif.GetBlock(), nullptr);
    EXPECT_EQ(Px(fromTif, 0, 0), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(Px(fromTif, 1, 0), (std::array<int, 3>{255, 255, 255}));
}

}  // namespace
}  // namespace tavren::imaging
