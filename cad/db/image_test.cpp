/*
 * Checks image entities through memory-stream round trips, records of several file versions,
 * edits, transforms, erasing and property rows. Most record tests build their bytes with
 * ImageFields after an entity base, then compare what the reader consumed or what is written back.
 * The file version and the preview drawer are global to the process, so the tests that change them
 * put them back before they end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "db/ent_image.h"
#include "db/entity_fixture.h"
#include "db/entity_preview.h"
#include "db/geom.h"
#include "platform/host_provider.h"

namespace {


// Returns the builder so that the caller can chain the fields that depend on the version. A clip
// of 3 appends the count and then the points (0, 0), (1, 2) and (2, 4).
TestBytes& ImageFields(TestBytes& b, const std::string& name, double psx, double psy, int clip) {
  b.str(name).pt(1, 2, 3).f64(100).f64(50).f64(psx).f64(psy).u8(1).u8(1).u8(1).u32(static_cast<uint32_t>(clip));
  for (int i = 0; i < clip; ++i) b.f64(i).f64(i * 2);
  return b.f64(0.5);
}

TEST(ImageRecord, FileAndPlaceholderRoundTrip) {
  TestBytes b;
  EntityBase(b, kEntImage, 60);
  ImageFields(b, "/data/ortho.tif", 0.5, 0.25, 3).u32(8).pt(1, 0, 0);
  CEntImage img(0, 0, 0, nullptr);
  EXPECT_EQ(b.bytes(), EntityReadWrite(&img, b.bytes()));
  EXPECT_EQ(std::string("/data/ortho.tif"), img.GetFile());
  EXPECT_FALSE(img.IsPlaceholder());
  TestBytes p;
  EntityBase(p, kEntImage, 61);
  // The stored name carries the placeholder's number. It reads as 12 and shows as "Custom 12", yet
  // the record is written back with the stored form, as the equal bytes prove.
  ImageFields(p, "plchldr 12", 1, 1, 0).u32(8).pt(0, 1, 0);
  CEntImage ph(0, 0, 0, nullptr);
  EXPECT_EQ(p.bytes(), EntityReadWrite(&ph, p.bytes()));
  EXPECT_TRUE(ph.IsPlaceholder());
  EXPECT_EQ(12u, ph.m_placeholder);
  EXPECT_EQ(std::string("Custom 12"), ph.GetFile());
  EXPECT_NEAR(1, ph.GetYAxis().x * -1, 1e-12);  // Y = Z x X with X along +y
}

// Each case lays out just the fields its version has, so the stream position after the read shows
// that nothing was skipped or read twice. In 654 one zero pixel size is enough to make the image
// unscaled, and the other one, stored as 0.5, then reads as 0 too.
TEST(ImageRecord, VersionsAndUnscaledReads) {
  struct Case {
    uint32_t version;
    double psy;
    bool unscaled;
  } cases[] = {{654, 0, true}, {645, 2, false}, {638, 2, false}};
  for (const Case& c : cases) {
    TestBytes b;
    b.u32(5).u32(1).u32(0).u32(1).i16(7).i16(256).f32(0);
    if (c.version >= 648) b.pt(0, 0, 1);
    else b.f32(0).f32(0).f32(1);
    b.f32(1).u8(0).i16(-1).i32(0);
    if (c.version >= 642) b.u8(0);
    if (c.version >= 644) b.u32(0);
    ImageFields(b, "a.png", 0.5, c.psy, 0);
    if (c.version >= 639) b.u32(8);
    if (c.version >= 646) b.pt(1, 0, 0);
    vdEngine().file_version = c.version;
    CEntImage img(0, 0, 0, nullptr);
    CVecStream s;
    s.OpenMemory(const_cast<uint8_t*>(b.bytes().data()), static_cast<int32_t>(b.size()));
    ASSERT_EQ(1, img.Read(&s, nullptr)) << c.version;
    EXPECT_EQ(static_cast<int32_t>(b.size()), s.GetPosition()) << c.version;
    EXPECT_EQ(c.unscaled, img.IsUnscaled());
    EXPECT_EQ(c.unscaled ? 1 : 4, img.GetNumGrips());
    if (c.unscaled) {
      EXPECT_EQ(0, img.m_psx);
    }
  }
  // Without this the version of the last case, 638, would stay in force for the write below and
  // for later tests.
  vdEngine().file_version = kVdCurrentVersion;
  // A file image without a path cannot be written.
  CEntImage empty(1, 0, 0, nullptr);
  std::vector<uint8_t> out(1024);
  CVecStream w;
  w.OpenMemory(out.data(), 1024);
  EXPECT_EQ(0, empty.Write(&w));
}

TEST(ImageEdit, ScalesAndClip) {
  CEntImage img(1, 0, 0, nullptr);
  // A scale is kept as its reciprocal, the pixel size: 2 gives 0.5 and 4 gives 0.25.
  img.PutScaleX(2);
  img.PutScaleY(4);
  EXPECT_EQ(0.5, img.m_psx);
  EXPECT_EQ(0.25, img.m_psy);
  img.SetPixelSizeY(0);
  EXPECT_TRUE(img.IsUnscaled());
  EXPECT_EQ(0, img.m_psx);
  EXPECT_EQ(1, img.GetScaleX());
  img.PutScale(-1);
  EXPECT_TRUE(img.IsUnscaled());
  img.SetClipCount(2);
  EXPECT_TRUE(img.m_clipX.empty());
  img.SetClipCount(4);
  EXPECT_EQ(4u, img.m_clipX.size());
}

// A copy keeps the clip polygon within half a pixel of its 100 x 50 pixels; a
// placeholder is named by its number unless the host's flags 0x10 or 0x40 say otherwise.
TEST(ImageEdit, CopiesKeepTheirClipWithinTheImageAndTheirNames) {
  CEntImage img(1, 7, kImgPlaceholder, nullptr);
  EXPECT_EQ(std::string("Custom 7"), img.GetFile());
  img.m_pixW = 100;
  img.m_pixH = 50;
  img.m_clipOn = 1;
  // The limits are -0.5 to 100.5 across and -0.5 to 50.5 down: -3 becomes -0.5 and 250 becomes
  // 100.5, while 100.25 lies within and stays.
  img.m_clipX = {-3, 40, 250, 100.25};
  img.m_clipY = {-0.25, 80, 10, -9};
  std::unique_ptr<CEntity> copy(img.Clone(2));
  const auto* c = static_cast<const CEntImage*>(copy.get());
  const std::vector<double> xs{-0.5, 40, 100.5, 100.25}, ys{-0.25, 50.5, 10, -0.5};
  EXPECT_EQ(xs, c->m_clipX);
  EXPECT_EQ(ys, c->m_clipY);
  EXPECT_EQ(std::string("Custom 7"), c->GetFile());
  EXPECT_EQ(1, c->m_clipOn);
  // A renamed placeholder's copy is named by its number again, as the file reader names it.
  img.PutFile("renamed");
  std::unique_ptr<CEntity> again(img.Clone(4));
  EXPECT_STREQ("Custom 7", static_cast<const CEntImage*>(again.get())->GetFile());
  for (uint8_t flags : {0x11, 0x41}) {
    CEntImage host(3, 9, flags, nullptr);
    EXPECT_STREQ("", host.GetFile()) << int(flags);
  }
}

TEST(ImageEdit, UpperRightGripScalesKeepingTheLowerLeft) {
  CEntImage img(1, 0, 0, nullptr);
  img.m_pixW = 100;
  img.m_pixH = 50;
  // The drag asks for 200 / 100 = 2 across but only 60 / 50 = 1.2 up; both pixel sizes become 2,
  // so the proportions hold.
  img.MoveGrip(nullptr, 2, 100, 10, 0);
  EXPECT_EQ(2, img.m_psx);
  EXPECT_EQ(2, img.m_psy);
  EXPECT_EQ(0, img.m_ins.x);
  EXPECT_EQ(0, img.m_ins.y);
  // Lower-left grip: the upper right stays.
  img.MoveGrip(nullptr, 0, 100, 0, 0);
  EXPECT_EQ(200, img.m_ins.x + img.Width());
  EXPECT_EQ(100, img.m_ins.y + img.Height());
}

TEST(ImageEdit, TurnedImage) {
  CEntImage img(1, 0, 0, nullptr);
  img.m_ins = {10, 10, 0};
  img.m_pixW = 4;
  img.m_pixH = 2;
  img.m_angle = kVdPi / 2;
  MPOINT mn, mx;
  img.GetExtents(nullptr, &mn, &mx);
  EXPECT_EQ(14, mx.x);  // the unturned rectangle
  EXPECT_EQ(12, mx.y);
  img.SetClipCount(3);
  img.m_clipOn = 1;
  img.m_clipX = {0, 4, 4};
  img.m_clipY = {2, 2, 0};
  // Clip rows count downwards from the top. Pixel (4, 0) is the upper right corner, (4, 2) from
  // the insertion point; a quarter turn makes that (-2, 4), hence x = 8.
  std::vector<MPOINT> o = img.GetOutline(true);
  ASSERT_EQ(4u, o.size());
  EXPECT_NEAR(10, o[0].x, 1e-12);  // pixel (0, 2) is the lower-left corner
  EXPECT_NEAR(10, o[1].x, 1e-12);  // pixel (4, 2) turned about the insertion point
  EXPECT_NEAR(14, o[1].y, 1e-12);
  EXPECT_NEAR(8, o[2].x, 1e-12);
  // Static, because a lambda must capture nothing to convert to a plain function pointer.
  static int drawn = 0;
  vdSetPreviewDrawer([](CDisplay*, CEntity*) { ++drawn; });
  // Only a non-null pointer is needed to ask for a preview; the drawer set above ignores its
  // arguments.
  auto* disp = reinterpret_cast<CDisplay*>(&img);
  img.Rotate(disp, nullptr, 1, nullptr);
  img.Scale(disp, nullptr, {3, 3, 3});
  img.Mirror(disp, 0, 0);
  EXPECT_EQ(3, drawn);
  EXPECT_EQ(kVdPi / 2, img.m_angle);
  EXPECT_EQ(10, img.m_ins.x);
  EXPECT_EQ(1, img.m_psx);
  vdSetPreviewDrawer(nullptr);
  // With no display the change is applied: y = 10 goes to -10 and the angle to 2 pi - pi / 2.
  img.Mirror(nullptr, 0, 0);
  EXPECT_EQ(-10, img.m_ins.y);
  EXPECT_NEAR(3 * kVdPi / 2, img.m_angle, 1e-12);
}

TEST(ImageErase, AnImageWhoseFileIsGoneStaysErased) {
  MessageBoxWatch box(50022, "The image file is missing");
  char path[] = "/tmp/lumetra-image-XXXXXX";
  // mkstemp fills in the name in place, so path has to be a writable array. It also creates the
  // file, which stays on disk, empty, after the close.
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  CEntImage img(1, 0, 0, nullptr);
  img.PutFile(path);
  CEntImage placeholder(2, 7, kImgPlaceholder, nullptr);
  for (CEntImage* e : {&img, &placeholder}) {
    e->Erase();
    e->Unerase();
    EXPECT_FALSE(e->IsDeleted());
  }
  EXPECT_EQ("", box.shown());
  std::remove(path);
  for (CEntImage* e : {&img, &placeholder}) {
    e->Erase();
    // Erase may have set this mark; clearing it lets the check below show that Unerase sets it
    // even when the image stays erased.
    e->m_flags &= uint8_t(~kEfModified);
    e->Unerase();
  }
  EXPECT_TRUE(img.IsDeleted());
  EXPECT_TRUE(img.m_flags & kEfModified);
  EXPECT_EQ("The image file is missing", box.shown());
  EXPECT_FALSE(placeholder.IsDeleted()) << "a placeholder has no file to miss";
}

}  // namespace

namespace {

// Editing the size rows changes the pixel sizes, and the display must rebuild the
// image; an unscaled image keeps its size.
TEST(ImageProps, SizeRowsSetThePixelSizesAndMarkTheImage) {
  CEntImage img(0, 0, 0, nullptr);
  img.m_pixW = 100;
  img.m_pixH = 50;
  img.SetModified(0);
  // Row 385 takes the width, 200 / 100 pixels = 2; row 386 takes the height, 25 / 50 = 0.5.
  EXPECT_EQ(1, img.SetProp(nullptr, 385, "200"));
  EXPECT_DOUBLE_EQ(2, img.m_psx);
  EXPECT_TRUE(img.IsModified());
  img.SetModified(0);
  EXPECT_EQ(1, img.SetProp(nullptr, 386, "25"));
  EXPECT_DOUBLE_EQ(0.5, img.m_psy);
  EXPECT_TRUE(img.IsModified());
  img.SetPixelSizeX(0);  // unscaled
  // Cleared after the pixel size is set, so that only SetProp could set the mark again. The row
  // still returns 1, although nothing changes.
  img.SetModified(0);
  EXPECT_EQ(1, img.SetProp(nullptr, 385, "300"));
  EXPECT_DOUBLE_EQ(0, img.m_psx);
  EXPECT_FALSE(img.IsModified());
  EXPECT_EQ(0, img.SetProp(nullptr, 399, "1"));
}

}  // namespace
