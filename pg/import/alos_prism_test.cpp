/*
 * Builds a small synthetic delivery on disk and checks the reader, its separate stages, the image
 * writer and the scene finder against it. One exact geometry feeds everything: Truth gives orbit,
 * attitude and line times, Alignment gives the camera angles, and Write turns both into leader,
 * supplementary and image files, fitting the geolocation polynomials on the way. A test adjusts
 * the fields of Delivery before calling Write, or damages the files afterwards, and then reads the
 * folder. Since files and polynomials come from the same geometry, expected values follow by
 * arithmetic. Some tests skip the files and hand a stage a view built in memory.
 */
#include "pg/import/alos_prism.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "pg/import/satellite_scene.h"
#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

namespace fs = std::filesystem;

// A small synthetic level 1B1 nadir view: three CCDs of 64 pixels, 300 lines,
// a satellite at 692 km flying north whose body axes follow north, east and
// down, and JAXA polynomials fitted to that exact geometry.
struct Delivery {
  // More than 256, so the joined image is written in two strips (256 rows, then 44), and six steps
  // of 50 lines, so the jitter grids get seven rows. The tests spell out both results.
  static constexpr int kLines = 300;
  static constexpr int kPixels = 64;
  // Of the 98 extra bytes, 34 stand before the pixels and 64 after them; Write puts pixel 0 at
  // byte 34 of the record.
  static constexpr int kRecord = kPixels + 98;
  // Times in this struct are seconds of this day. Write spells the same date as text in the leader
  // and as bytes in the attitude entries, so a new day has to be changed in all three places.
  static constexpr double kJd = 2454596.5;  // 2008-05-10 00:00 UTC
  static constexpr double kT1 = 3600.0;     // seconds of day of line 1
  // The track moves 0.0605 degrees, about 6.7 km, per second, so 370 microseconds give lines about
  // 2.5 m apart on the ground.
  static constexpr int kPeriodUs = 370;
  // About 3.61e-6 radians; from 692 km that is 2.5 m on the ground, which makes the pixels nearly
  // square with the line spacing.
  static constexpr double kIfovDeg = 2.07e-4;
  double staircaseLines = 0.3;  // along-track step between neighbouring CCDs
  int attitudeSamples = 61;
  // Added to the line times of CCD 2 alone, which puts its exposure out of step with its
  // neighbours.
  int ccd2DelayUs = 0;
  double jitterRadians = 0;  // a 3.3 Hz roll of this amplitude
  // Renames the leader only. The SUP and IMG files keep their fixed names, so a test can change
  // the level or the view letter here without touching the rest.
  std::string leaderName = "LED-ALPSMN123456789-O1B1__U";
  std::string paramsPrefix;  // text before the camera parameters in their record

  static double TrackLatitude(double t) { return 35.0 + (t - kT1) * 0.0605; }
  static pg::Vec3 Position(double t) { return pg::GeodeticToEcef(TrackLatitude(t), 139.0, 692000.0); }
  // The columns are the body axes written in Earth-fixed coordinates, so the matrix takes a body
  // vector to an Earth-fixed one. The order north, east, down is right-handed, which ToQuaternion
  // needs: a reflection has no quaternion.
  static pg::Mat3 BodyToEarth(double t) {
    const double phi = TrackLatitude(t) * M_PI / 180, lam = 139.0 * M_PI / 180;
    const pg::Vec3 north{-std::sin(phi) * std::cos(lam), -std::sin(phi) * std::sin(lam), std::cos(phi)};
    const pg::Vec3 east{-std::sin(lam), std::cos(lam), 0};
    const pg::Vec3 down{-std::cos(phi) * std::cos(lam), -std::cos(phi) * std::sin(lam), -std::sin(phi)};
    return pg::Mat3::FromColumns(north, east, down);
  }
  // Scalar-first quaternion of a rotation matrix. In each branch s is four times the component
  // read from the diagonal, and the branch is chosen so that s is at least 2 and the divisions
  // stay accurate. The identity has trace 3, so s = 4 and q = (1, 0, 0, 0); a half turn about the
  // first axis has trace -1, takes the second branch with s = 4 and gives (0, 1, 0, 0).
  static pg::Quaternion ToQuaternion(const pg::Mat3& r) {
    const auto& m = r.m;
    pg::Quaternion q;
    const double trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0) {
      const double s = std::sqrt(trace + 1) * 2;
      q = {0.25 * s, (m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s};
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
      const double s = std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]) * 2;
      q = {(m[2][1] - m[1][2]) / s, 0.25 * s, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s};
    } else if (m[1][1] > m[2][2]) {
      const double s = std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]) * 2;
      q = {(m[0][2] - m[2][0]) / s, (m[0][1] + m[1][0]) / s, 0.25 * s, (m[1][2] + m[2][1]) / s};
    } else {
      const double s = std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]) * 2;
      q = {(m[1][0] - m[0][1]) / s, (m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, 0.25 * s};
    }
    return q;
  }
  // Camera angles of CCD n at its pixels 5 and 60. The across angles meet at the joints: CCD 1
  // runs from -83 to -28 pixel angles, CCD 2 from -28 to 27, CCD 3 from 27 to 82. Column 60 of one
  // CCD therefore looks across where column 5 of the next does, and 55 + 55 + 56 columns make the
  // joined width of 166.
  PrismCcdAlignment Alignment(int n) const {
    PrismCcdAlignment a;
    a.x0 = 5, a.x1 = 60;
    a.a0 = ((n - 1) * 55 - 83) * kIfovDeg;
    a.a1 = ((n - 1) * 55 + 55 - 83) * kIfovDeg;
    // Along-track angles: a gentle slope across the swath (g4) plus the
    // staircase between CCDs, and a small per-CCD term on g3.
    a.d0 = (20 + 0.05 * (n - 1) * 55 + (n - 2) * staircaseLines) * kIfovDeg;
    // At the joint of CCDs 1 and 2 the slope term is 2.75 on both sides, while the staircase term
    // goes from -0.3 to 0, so a step of exactly staircaseLines remains.
    a.d1 = (20 + 0.05 * ((n - 1) * 55 + 55) + (n - 2) * staircaseLines) * kIfovDeg;
    a.c0 = a.c1 = (n == 2 ? -0.1 : 0.15 * n) * kIfovDeg;
    return a;
  }
  pg::PushbroomModel Truth() const {
    pg::PushbroomModel m;
    m.epochJd = kJd;
    for (int i = 0; i < 12; ++i) {
      const double t = kT1 - 55 + 10 * i;
      const pg::Vec3 p = Position(t);
      m.orbit.push_back({t, p.x, p.y, p.z});
    }
    for (int i = 0; i < attitudeSamples; ++i) {
      const double t = kT1 - 3 + 0.1 * i;
      const double roll = jitterRadians * std::sin(2 * M_PI * 3.3 * t);
      // A rotation about the first body axis, which points along the flight, so it moves the view
      // across the track. Only the lower right block is set here; the first row and column rely on
      // Mat3 starting as the identity.
      pg::Mat3 wobble;
      wobble.m[1][1] = wobble.m[2][2] = std::cos(roll);
      wobble.m[1][2] = -std::sin(roll);
      wobble.m[2][1] = std::sin(roll);
      // Read from right to left: the wobble acts in the body frame, BodyToEarth brings the result
      // to Earth-fixed axes, and the transposed Earth rotation of that very instant takes it to
      // the frame of the attitude samples. Another order would turn the roll about the wrong axis.
      const pg::Mat3 r = pg::Mat3::Multiply(pg::Mat3::Transpose(pg::EarthRotation(kJd + t / 86400)),
                                            pg::Mat3::Multiply(BodyToEarth(t), wobble));
      const pg::Quaternion q = ToQuaternion(r);
      m.attitudes.push_back({t, q.q0, q.q1, q.q2, q.q3});
    }
    m.attitudeFrame = 1;
    m.lineTime0 = kT1;
    m.linePeriod = kPeriodUs * 1e-6;
    m.lineOrigin = 0.5;
    m.widthPx = 1;
    m.heightPx = kLines;
    return m;
  }
  // Least squares over the ten monomials, scaled columns, modified Gram-Schmidt.
  static JaxaPolynomial Fit(const std::vector<std::array<double, 3>>& samples) {
    const std::size_t n = samples.size();
    std::vector<std::array<double, 10>> A(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double c = samples[i][0], l = samples[i][1];
      A[i] = {1, c, l, c * l, c * c, l * l, c * c * l, c * l * l, c * c * c, l * l * l};
    }
    // Dividing each column by its largest magnitude keeps the fit well conditioned: the cubic line
    // term reaches 300³ = 2.7e7 while the constant column stays at 1. A column of zeros would
    // divide by zero, so the samples need some nonzero c and l.
    double scale[10];
    for (int k = 0; k < 10; ++k) {
      scale[k] = 0;
      for (auto& row : A) scale[k] = std::max(scale[k], std::fabs(row[k]));
      for (auto& row : A) row[k] /= scale[k];
    }
    std::vector<double> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = samples[i][2];
    double R[10][10] = {}, qb[10] = {};
    // Column k loses its parts along the finished columns one after another, each measured on what
    // is left, which holds orthogonality better than measuring them on the original column. R
    // records these parts and the remaining length. At least ten independent samples are needed,
    // or a length becomes zero; Write supplies 64.
    for (int k = 0; k < 10; ++k) {
      for (int j = 0; j < k; ++j) {
        double d = 0;
        for (std::size_t i = 0; i < n; ++i) d += A[i][j] * A[i][k];
        R[j][k] = d;
        for (std::size_t i = 0; i < n; ++i) A[i][k] -= d * A[i][j];
      }
      double norm = 0;
      for (std::size_t i = 0; i < n; ++i) norm += A[i][k] * A[i][k];
      R[k][k] = std::sqrt(norm);
      for (std::size_t i = 0; i < n; ++i) A[i][k] /= R[k][k];
      double d = 0;
      for (std::size_t i = 0; i < n; ++i) d += A[i][k] * b[i];
      qb[k] = d;
      // The right-hand side is reduced along with the columns, so the next coefficient is measured
      // on the remaining residual.
      for (std::size_t i = 0; i < n; ++i) b[i] -= d * A[i][k];
    }
    JaxaPolynomial p;
    // Back substitution from the last unknown upwards, since row k of R involves only the
    // coefficients from k to 9.
    for (int k = 9; k >= 0; --k) {
      double v = qb[k];
      for (int j = k + 1; j < 10; ++j) v -= R[k][j] * p.a[j];
      p.a[k] = v / R[k][k];
    }
    // Undoes the column scaling, so the coefficients apply to plain pixel and line numbers.
    for (int k = 0; k < 10; ++k) p.a[k] /= scale[k];
    return p;
  }

  // Most significant byte first, at a 0-based offset: 720 becomes 00 00 02 D0.
  static void PutU32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
  }
  // Goes through the bit pattern so that the byte order does not depend on the host. The offset is
  // 0-based, as in PutU32.
  static void PutBigDouble(std::string& s, std::size_t at, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) s[at + i] = static_cast<char>(bits >> (56 - 8 * i));
  }
  // Takes a 1-based position, unlike the two binary writers. Nothing checks the length: the caller
  // must leave room in the string for the whole text.
  static void PutText(std::string& s, std::size_t position, const std::string& text) {
    std::memcpy(&s[position - 1], text.data(), text.size());
  }
  // A record of blanks with its 12-byte header: record number, four type codes, then the total
  // length with the header included. SplitCeosRecords steps by that length, so it has to match the
  // bytes really written.
  static std::string Record(std::size_t length, std::array<std::uint8_t, 4> codes) {
    std::string r(length, ' ');
    PutU32(r, 0, 1);
    for (int i = 0; i < 4; ++i) r[4 + i] = static_cast<char>(codes[i]);
    PutU32(r, 8, static_cast<std::uint32_t>(length));
    return r;
  }
  // Right-aligned text padded with blanks: 12 in width 4 with no decimals gives two blanks and
  // "12". A value wider than the width is not cut and would run into the next field.
  static std::string Fixed(double v, int width, const char* format = "%*.9f") {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, width, v);
    return buffer;
  }

  void Write(const fs::path& folder) const {
    fs::create_directories(folder);
    const pg::PushbroomModel truth = Truth();
    // Leader: a descriptor, the platform position and the map projection records.
    std::string platform = Record(387 - 1 + 132 * truth.orbit.size() + 20, {18, 30, 18, 20});
    // The number of positions, which with the 132-byte stride below tells how far the list
    // reaches. The record was sized for exactly that many plus 20 bytes.
    PutText(platform, 141, Fixed(truth.orbit.size(), 4, "%*.0f"));
    PutText(platform, 145, "2008");
    PutText(platform, 149, "   5");
    PutText(platform, 153, "  10");
    // Only the first time and the 10 s interval are stored; the time of each position follows from
    // its index, so the orbit in Truth must stay evenly spaced.
    PutText(platform, 161, Fixed(truth.orbit[0].t, 22));
    PutText(platform, 183, Fixed(10.0, 22));
    PutText(platform, 205, "ECR");
    for (std::size_t i = 0; i < truth.orbit.size(); ++i) {
      // Six decimals keep the positions to a micrometre, so rounding in the text does not disturb
      // the comparison with the exact geometry.
      PutText(platform, 387 + 132 * i, Fixed(truth.orbit[i].x, 22, "%*.6f"));
      PutText(platform, 409 + 132 * i, Fixed(truth.orbit[i].y, 22, "%*.6f"));
      PutText(platform, 431 + 132 * i, Fixed(truth.orbit[i].z, 22, "%*.6f"));
    }
    // Each CCD has 320 bytes, four polynomials of ten 8-byte coefficients, and there is space for
    // eight CCDs.
    std::string projection = Record(1964 + 8 * 320, {36, 36, 18, 9});
    AlosCamera camera;
    for (int n = 1; n <= 3; ++n) camera.ccds[n] = Alignment(n);
    // The probe looks through one direction at a time: its width is one column, so the centre of
    // that column, 0.5, stands for whichever CCD pixel was put in the look table.
    pg::PushbroomModel probe = truth;
    for (int n = 1; n <= 3; ++n) {
      std::vector<std::array<double, 3>> lat, lon;
      for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
          const double c = 5 + 55.0 * i / 7, l = 1 + (kLines - 1.0) * j / 7;
          // Uses the default calibration, so the reader should find its camera already right:
          // almost no boresight correction and an across scale of 1.
          probe.lookTable = {PrismLookDirection(camera, camera.ccds[n], c, PrismCalibration{})};
          // File lines count from 1 while rows put the centre of the first line at 0.5, hence the
          // half. Height 0 means the polynomials describe points on the ellipsoid.
          const auto g = probe.ImageToGround(0.5, l - 0.5, 0);
          lat.push_back({c, l, g->latitude});
          lon.push_back({c, l, g->longitude});
        }
      }
      const JaxaPolynomial polys[2] = {Fit(lat), Fit(lon)};
      // Latitude and longitude only; the other two polynomials of the CCD keep the blanks of the
      // record.
      for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 10; ++k) PutBigDouble(projection, 1964 + (n - 1) * 320 + 80 * j + 8 * k, polys[j].a[k]);
    }
    // The records follow one another without gaps: 720, 1990 and 4524 bytes. The damage tests
    // count on these sizes when they choose where to cut.
    WriteWholeFile(folder / leaderName, Record(720, {11, 192, 18, 18}) + platform + projection);

    // Supplementary: attitude entries and the camera parameters.
    std::string attitude = Record(226 + 72 * truth.attitudes.size(), {1, 2, 3, 4});
    PutText(attitude, 25, "ALOSPAD");
    for (std::size_t i = 0; i < truth.attitudes.size(); ++i) {
      const pg::AttitudeSample& a = truth.attitudes[i];
      const std::size_t at = 226 + 72 * i;
      // The year stands low byte first, against the order of the CEOS header: 2008 is 0x07D8 and
      // is stored as D8 07.
      attitude[at] = static_cast<char>(2008 & 0xff);
      attitude[at + 1] = static_cast<char>(2008 >> 8);
      attitude[at + 2] = 5;
      attitude[at + 3] = 10;
      const int hour = static_cast<int>(a.t / 3600), minute = static_cast<int>((a.t - hour * 3600) / 60);
      attitude[at + 4] = static_cast<char>(hour);
      attitude[at + 5] = static_cast<char>(minute);
      // The vector part comes first and the scalar q0 last, while AttitudeSample holds q0 first.
      const double values[5] = {a.t - hour * 3600 - minute * 60, a.q1, a.q2, a.q3, a.q0};
      const std::size_t offsets[5] = {6, 25, 33, 41, 49};
      // Doubles are copied in the byte order of the host, not turned round as in the leader. The
      // offsets are odd, so memcpy also avoids a misaligned store.
      for (int k = 0; k < 5; ++k) std::memcpy(&attitude[at + offsets[k]], &values[k], 8);
    }
    std::string params = paramsPrefix + "ThetaX=\"0.0 0.0 0.0\" ThetaY=\"0.0 0.0 0.0\" ThetaXp=\"0.0\"";
    for (int n = 1; n <= 3; ++n) {
      const PrismCcdAlignment a = Alignment(n);
      char text[200];
      // Each key carries pixel, across angle, a zero, and the two along-track terms, for the
      // alignment at either end of the CCD. Twelve digits keep rounding far below a pixel.
      std::snprintf(text, sizeof text, " CCDalignmentN%d_1=\"%g %.12g 0 %.12g %.12g\" CCDalignmentN%d_2=\"%g %.12g 0 %.12g %.12g\"",
                    n, a.x0, a.a0, a.c0, a.d0, n, a.x1, a.a1, a.c1, a.d1);
      params += text;
    }
    // The text begins right behind the 12-byte header, which is position 13 counted from 1.
    std::string camera_record = Record(12 + params.size(), {5, 6, 7, 8});
    PutText(camera_record, 13, params);
    WriteWholeFile(folder / "SUP-ALPSMN123456789-O1B1__U", attitude + camera_record);

    // One image file per CCD: line times and a pattern of pixels.
    for (int n = 1; n <= 3; ++n) {
      std::string img(720 + static_cast<std::size_t>(kRecord) * kLines, '\0');
      // The length field of the first record, giving 720 bytes before the first image line.
      PutU32(img, 8, 720);
      PutText(img, 181, Fixed(kLines, 6, "%*.0f"));
      PutText(img, 187, Fixed(kRecord, 6, "%*.0f"));
      for (int L = 0; L < kLines; ++L) {
        const std::size_t at = 720 + static_cast<std::size_t>(L) * kRecord;
        // Each line stores whole milliseconds in four bytes and the remaining microseconds in two,
        // both high byte first. The second line is 370 microseconds later: the milliseconds stay
        // at 3600000 and the rest is 370, stored as 01 72.
        const std::uint64_t us = static_cast<std::uint64_t>(kT1 * 1e6) + static_cast<std::uint64_t>(L) * kPeriodUs +
                                 (n == 2 ? ccd2DelayUs : 0);
        PutU32(img, at + 20, static_cast<std::uint32_t>(us / 1000));
        img[at + 24] = static_cast<char>((us % 1000) >> 8);
        img[at + 25] = static_cast<char>((us % 1000) & 0xff);
        // Neighbouring columns differ by 13, neighbouring lines by 7 and CCDs by 31, modulo 251,
        // so a shift of one pixel in either direction or a swapped CCD changes the value.
        for (int c = 0; c < kPixels; ++c)
          img[at + 34 + c] = static_cast<char>((L * 7 + c * 13 + n * 31) % 251);
      }
      char name[64];
      std::snprintf(name, sizeof name, "IMG-%02d-ALPSMN123456789-O1B1__U", n);
      WriteWholeFile(folder / name, img);
    }
  }
};

TEST(AlosPrism, ReadsCalibratesAndStraightensASyntheticView) {
  TestFolder dir;
  Delivery delivery;
  delivery.Write(dir / "scene");
  std::string error;
  const auto view = ReadAlosPrismView(dir / "scene", &error);
  ASSERT_TRUE(view) << error;
  EXPECT_EQ(view->view, 'N');
  EXPECT_EQ(view->sceneId, "ALPSMN123456789");
  ASSERT_EQ(view->ccds.size(), 3u);
  // Neighbouring CCDs stop one column before their shared one; the last keeps it.
  EXPECT_EQ(view->ccds[0].lastColumn, 59);
  EXPECT_EQ(view->ccds[2].lastColumn, 60);
  EXPECT_EQ(view->ccds[1].joinedOffset, 55);
  EXPECT_EQ(view->width, 166);
  EXPECT_EQ(view->lines, 300);
  // The camera was exact: the calibration stays put and reproduces the polynomials.
  EXPECT_LT(view->calibrationMaxPx, 0.05);
  // The polynomials were made with the default calibration, so a larger boresight here would mean
  // that the fit trades one parameter against another.
  for (double arcsec : view->boresightArcsec) EXPECT_LT(std::fabs(arcsec), 1.0);
  EXPECT_NEAR(view->acrossScale, 1.0, 1e-3);
  // The 0.3-line staircase between CCDs becomes line shifts; columns stay.
  float largestShift = 0;
  // The steps sit at the joints, and the smooth curve through the columns cannot follow them, so
  // part of each 0.3-line step is left as a shift. The bounds accept that part without fixing its
  // exact size.
  for (float s : view->lineShiftFirst) largestShift = std::max(largestShift, std::fabs(s));
  EXPECT_GT(largestShift, 0.15f);
  EXPECT_LT(largestShift, 0.6f);
  for (int m = 0; m < view->width; ++m) ASSERT_NEAR(view->columnMap[m], m, 0.05) << m;
  // A smooth attitude leaves no jitter; 300 lines give 7 grid rows.
  ASSERT_EQ(view->jitterLineOffsets[1].size(), 7u);
  for (const auto& column : view->jitterLineOffsets)
    for (float v : column) EXPECT_LT(std::fabs(v), 0.01f);
  ASSERT_EQ(view->notes.size(), 3u);
  EXPECT_EQ(view->notes[0].rfind("CCDs straightened: up to ", 0), 0u);
  EXPECT_EQ(view->notes[1].rfind("attitude jitter taken out: up to ", 0), 0u);
  EXPECT_EQ(view->notes[2].rfind("calibrated on JAXA's polynomials: rms ", 0), 0u);
  std::string valid;
  EXPECT_TRUE(view->model.Validate(&valid)) << valid;
}

TEST(AlosPrism, ACcdWithoutItsImageFileIsLeftOut) {
  TestFolder dir;
  Delivery().Write(dir / "scene");
  // The camera parameters and polynomials still describe CCD 3; only its pixels are gone, and the
  // view is built from the two that remain.
  fs::remove(dir / "scene" / "IMG-03-ALPSMN123456789-O1B1__U");
  std::string error;
  const auto view = ReadAlosPrismView(dir / "scene", &error);
  ASSERT_TRUE(view) << error;
  ASSERT_EQ(view->ccds.size(), 2u);
  EXPECT_EQ(view->ccds[0].ccd, 1);
  EXPECT_EQ(view->ccds[1].ccd, 2);
  EXPECT_EQ(view->lines, Delivery::kLines);
}

TEST(AlosPrism, CameraKeysAreFoundAfterAStrayQuote) {
  // A quoted value with no key in front of it does not hide the key that follows.
  TestFolder dir;
  Delivery delivery;
  // The parameter text now starts with =" directly before ThetaX=", so a scan that pairs quotes
  // from the beginning would take the first key for a value.
  delivery.paramsPrefix = "=\"";
  delivery.Write(dir / "scene");
  std::string error;
  EXPECT_TRUE(ReadAlosPrismView(dir / "scene", &error)) << error;
}

TEST(AlosPrism, JitterGridsSendOutputPixelsWhereTheRawAttitudeSeesThem) {
  TestFolder dir;
  Delivery delivery;
  delivery.jitterRadians = 2 * 3.6e-6;  // about two pixels of roll
  delivery.Write(dir / "scene");
  std::string error;
  const auto view = ReadAlosPrismView(dir / "scene", &error);
  ASSERT_TRUE(view) << error;
  // Same look table and timing as the straightened model, but with the attitude as delivered, so
  // any difference in ground position comes from the smoothing alone.
  pg::PushbroomModel unsmoothed = view->model;
  unsmoothed.attitudes = view->rawModel.attitudes;
  double largest = 0;
  for (int k = 0; k < 7; ++k) {
    for (int g = 0; g < 3; ++g) {
      const double b = g == 0 ? 0.5 : g == 1 ? view->width * 0.5 : view->width - 0.5;
      const double l = std::min(view->lines, 50 * k) + 0.5;
      const double dc = view->jitterColumnOffsets[g][k], dl = view->jitterLineOffsets[g][k];
      largest = std::max(largest, std::hypot(dc, dl));
      // The smoothed model at an output position and the unsmoothed one at the shifted position
      // must meet on the ground at the same height; otherwise the offsets have the wrong sign or
      // size.
      const auto smooth = view->model.ImageToGround(b, l, 500);
      const auto raw = unsmoothed.ImageToGround(b + dc, l + dl, 500);
      ASSERT_TRUE(smooth && raw);
      const pg::Vec3 a = pg::GeodeticToEcef(smooth->latitude, smooth->longitude, 500);
      const pg::Vec3 c = pg::GeodeticToEcef(raw->latitude, raw->longitude, 500);
      EXPECT_LT(pg::Length(a - c), 0.1) << "row " << k << " column " << g;  // metres, pixels of 2.5 m
    }
  }
  // Grids full of zeros would agree closely if the roll were weak, so this makes sure that the
  // jitter is large enough to test anything.
  EXPECT_GT(largest, 0.5);
}

TEST(AlosPrism, RefusesBrokenDeliveriesWithTheirReason) {
  // One way to break a delivery: change acts on the struct before it is written, damage on the
  // finished files. Either may be null and is then skipped.
  struct Case {
    const char* name;
    std::function<void(Delivery&)> change;
    std::function<void(const fs::path&)> damage;
    const char* message;
  };
  // The messages are compared whole. Every case breaks a single thing, so the message names that
  // fault and not an earlier one. The leader cut at 2000 bytes ends inside the platform record,
  // which reaches to 2710; the cut image keeps 100 lines while its header still promises 300.
  const std::vector<Case> cases = {
      {"level", [](Delivery& d) { d.leaderName = "LED-ALPSMN123456789-O1B2R_U"; }, nullptr,
       "ALOS PRISM: only level 1B1 has its geometry unchanged (LED-ALPSMN123456789-O1B2R_U)"},
      {"view", [](Delivery& d) { d.leaderName = "LED-ALPSMW123456789-O1B1__U"; }, nullptr,
       "ALOS PRISM: the view of LED-ALPSMW123456789-O1B1__U is not F, N or B"},
      {"attitude", [](Delivery& d) { d.attitudeSamples = 3; }, nullptr,
       "ALOS PRISM: the SUP file has no attitude (ALOSPAD)"},
      {"exposure", [](Delivery& d) { d.ccd2DelayUs = 2; }, nullptr,
       "ALOS PRISM: the CCDs are not exposed together (IMG-02-ALPSMN123456789-O1B1__U)"},
      {"no sup", nullptr, [](const fs::path& f) { fs::remove(f / "SUP-ALPSMN123456789-O1B1__U"); },
       "ALOS PRISM: the LED- and SUP- files are needed (the orbit, the attitude, the camera)"},
      {"cut leader", nullptr,
       [](const fs::path& f) { fs::resize_file(f / "LED-ALPSMN123456789-O1B1__U", 2000); },
       "ALOS PRISM: the LED file has no platform position or map projection record"},
      {"no images", nullptr,
       [](const fs::path& f) {
         for (int n = 1; n <= 3; ++n) fs::remove(f / ("IMG-0" + std::to_string(n) + "-ALPSMN123456789-O1B1__U"));
       },
       "ALOS PRISM: no IMG- file"},
      {"year 0 ends the attitude", nullptr,
       [](const fs::path& f) {
         // The fourth entry of the attitude record, the supplementary file's first.
         const fs::path sup = f / "SUP-ALPSMN123456789-O1B1__U";
         std::string bytes = ::ReadWholeFile(sup);
         bytes[226 + 72 * 3] = bytes[226 + 72 * 3 + 1] = '\0';
         WriteWholeFile(sup, bytes);
       },
       "ALOS PRISM: the SUP file has no attitude (ALOSPAD)"},
      {"cut image", nullptr,
       [](const fs::path& f) { fs::resize_file(f / "IMG-03-ALPSMN123456789-O1B1__U", 720 + 162 * 100); },
       "ALOS PRISM: the line times of IMG-03-ALPSMN123456789-O1B1__U do not read"},
  };
  for (const Case& c : cases) {
    TestFolder dir;
    Delivery delivery;
    if (c.change) c.change(delivery);
    delivery.Write(dir / "scene");
    if (c.damage) c.damage(dir / "scene");
    std::string error;
    EXPECT_FALSE(ReadAlosPrismView(dir / "scene", &error)) << c.name;
    EXPECT_EQ(error, c.message) << c.name;
  }
}

TEST(AlosPrism, SurvivesTruncatedAndOverwrittenCeosFiles) {
  TestFolder dir;
  Delivery().Write(dir / "scene");
  const fs::path folder = dir / "scene";
  for (const char* name : {"LED-ALPSMN123456789-O1B1__U", "SUP-ALPSMN123456789-O1B1__U"}) {
    const std::string original = ::ReadWholeFile(folder / name);
    // The cuts leave nothing, less than a record header, a few bytes past the leader's 720-byte
    // descriptor, half the file, and a last record that lacks one byte and therefore no longer
    // counts.
    for (std::size_t cut : {std::size_t{0}, std::size_t{11}, std::size_t{730}, original.size() / 2, original.size() - 1}) {
      WriteWholeFile(folder / name, original.substr(0, cut));
      std::string error;
      EXPECT_FALSE(ReadAlosPrismView(folder, &error)) << name << " cut at " << cut;
      EXPECT_EQ(error.rfind("ALOS PRISM: ", 0), 0u) << error;
    }
    std::string damaged = original;
    // Starts at byte 8, the high byte of the first record's length, so that record already claims
    // far more bytes than the file has.
    for (std::size_t i = 8; i < damaged.size(); i += 97) damaged[i] = '\xff';
    WriteWholeFile(folder / name, damaged);
    std::string error;
    (void)ReadAlosPrismView(folder, &error);  // must not crash or hang
    // The intact file has to be back before the other one is tried, or the second round would fail
    // because of the first file.
    WriteWholeFile(folder / name, original);
  }
}

// The joined image of four CCDs: each but the last stops one column before
// its "_2" column; a CCD whose alignment starts at column 0 is refused.
TEST(AlosPrism, JoinedColumnsOfFourCcds) {
  const Delivery delivery;
  AlosCamera camera;
  AlosPrismView view;
  view.model = delivery.Truth();
  view.lines = Delivery::kLines;
  for (int n = 1; n <= 4; ++n) {
    // The fourth CCD borrows the alignment of the third. Only the column bookkeeping is checked
    // here, and the borrowed end columns are the same 5 and 60.
    camera.ccds[n] = delivery.Alignment(std::min(n, 3));
    AlosCcdImage ccd;
    ccd.ccd = n;
    ccd.firstColumn = 5;
    ccd.lastColumn = 60;
    ccd.pixels = Delivery::kPixels;
    view.ccds.push_back(ccd);
  }
  // Copied before the call, because BuildJoinedLookTable changes the columns, offsets and width of
  // the view it is given.
  AlosPrismView refused = view;
  std::string error;
  ASSERT_TRUE(BuildJoinedLookTable(view, camera, &error)) << error;
  // Three CCDs give 55 columns each and the last gives 56, so the offsets rise by 55 and the width
  // is 3 * 55 + 56 = 221.
  const int last[] = {59, 59, 59, 60}, offset[] = {0, 55, 110, 165};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(view.ccds[i].lastColumn, last[i]) << i;
    EXPECT_EQ(view.ccds[i].joinedOffset, offset[i]) << i;
  }
  EXPECT_EQ(view.width, 221);
  EXPECT_EQ(view.model.widthPx, 221);
  EXPECT_EQ(view.rawLookTable.size(), 221u);
  EXPECT_EQ(view.model.lookTable.size(), 221u);

  // CCD columns count from 1, so 0 lies just outside the range.
  refused.ccds[2].firstColumn = 0;
  EXPECT_FALSE(BuildJoinedLookTable(refused, camera, &error));
  EXPECT_EQ(error, "ALOS PRISM: the alignment of CCD 3 is outside its pixels");
}

// Look directions whose across- and along-track ratios already follow cubics
// are straight: every column shows itself, on its own line.
TEST(AlosPrism, CubicLookDirectionsAreAlreadyStraight) {
  AlosPrismView view;
  view.model = Delivery().Truth();
  view.lines = Delivery::kLines;
  view.width = 200;
  view.model.widthPx = view.width;
  for (int m = 0; m < view.width; ++m) {
    const double u = m - 100;
    // At u = 100 the cubic term adds 2e-6, more than half a pixel angle of 3.6e-6, and the
    // along-track curve 1e-6. Both are far above the tolerance of a thousandth, so the test passes
    // only if the fit really follows the curves.
    const double across = 3.6e-6 * u + 2e-12 * u * u * u, along = 1e-4 + 1e-10 * u * u;
    view.rawLookTable.push_back(pg::Normalized(pg::Vec3{along, across, 1}));
  }
  view.model.lookTable = view.rawLookTable;
  std::string error;
  ASSERT_TRUE(StraightenAlosView(view, &error)) << error;
  for (int m = 0; m < view.width; ++m) {
    ASSERT_NEAR(view.columnMap[m], m, 1e-3) << m;
    ASSERT_NEAR(view.lineShiftFirst[m], 0, 1e-3) << m;
    ASSERT_NEAR(view.lineShiftLast[m], 0, 1e-3) << m;
  }
  ASSERT_EQ(view.notes.size(), 1u);
  EXPECT_EQ(view.notes[0], "CCDs straightened: up to 0.00 lines and 0.00 columns");
}

// Smoothing needs more than 11 samples inside the window; then it keeps the
// window's samples only, on one side of the sign, as unit quaternions on the
// cubic through them.
TEST(AlosPrism, AttitudeIsSmoothedOnlyOverMoreThanElevenSamples) {
  // A steady turn about one axis; a changes by only 0.12 over twelve seconds, so a cubic fits the
  // cosine and sine very closely.
  const auto smooth = [](double t) {
    const double a = 0.3 + 0.01 * t;
    return pg::AttitudeSample{t, std::cos(a), std::sin(a), 0, 0};
  };
  std::vector<pg::AttitudeSample> samples;
  for (int i = 0; i <= 13; ++i) samples.push_back(smooth(i));
  samples[4].q2 += 1e-3;  // jitter
  // The negated quaternion is the same rotation. Unless its sign is brought in line with its
  // neighbours, it pulls the fitted curves towards zero.
  pg::AttitudeSample& flipped = samples[7];
  flipped.q0 = -flipped.q0, flipped.q1 = -flipped.q1;

  // The window holds samples 1 to 11, exactly eleven, so the list comes back whole, with the
  // jitter, the flipped sign and the samples outside the window.
  const auto eleven = SmoothAttitude(samples, 0.5, 11.5);
  ASSERT_EQ(eleven.size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(eleven[i].t, samples[i].t);
    EXPECT_EQ(eleven[i].q0, samples[i].q0);
    EXPECT_EQ(eleven[i].q2, samples[i].q2);
  }

  // Both ends of the window count: samples 1 to 12 are twelve, just enough to smooth. Samples 0
  // and 13 fall away.
  const auto twelve = SmoothAttitude(samples, 1, 12);
  ASSERT_EQ(twelve.size(), 12u);
  for (std::size_t i = 0; i < twelve.size(); ++i) {
    const pg::AttitudeSample& q = twelve[i];
    const pg::AttitudeSample truth = smooth(static_cast<double>(i + 1));
    EXPECT_EQ(q.t, truth.t);
    EXPECT_NEAR(std::sqrt(q.q0 * q.q0 + q.q1 * q.q1 + q.q2 * q.q2 + q.q3 * q.q3), 1, 1e-12) << i;
    EXPECT_NEAR(q.q0, truth.q0, 2e-4) << i;
    EXPECT_NEAR(q.q1, truth.q1, 2e-4) << i;
    EXPECT_LT(std::fabs(q.q2), 7e-4) << i;  // the jitter spread thin
  }
}

TEST(AlosPrism, JoinedImageKeepsTheRawPixelsOfAStraightView) {
  TestFolder dir;
  Delivery delivery;
  delivery.staircaseLines = 0;  // no staircase: nothing to resample
  delivery.Write(dir / "scene");
  std::string error;
  const auto view = ReadAlosPrismView(dir / "scene", &error);
  ASSERT_TRUE(view) << error;
  const fs::path out = dir / "project" / "joined.tif";
  fs::create_directories(out.parent_path());
  // An existing file at the target shows that a finished image replaces it.
  WriteWholeFile(out, "an older image");
  std::vector<std::pair<int, int>> progress;
  ASSERT_TRUE(view->WriteJoinedImage(out, &error, [&](int done, int total) { progress.emplace_back(done, total); }))
      << error;
  // Progress arrives after each strip of 256 rows; the last strip holds the remaining 44.
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{256, 300}, {300, 300}}));
  EXPECT_FALSE(fs::exists(out.native() + ".part"));
  GDALDatasetH ds = GDALOpen(out.c_str(), GA_ReadOnly);
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(GDALGetRasterXSize(ds), 166);
  EXPECT_EQ(GDALGetRasterYSize(ds), 300);
  std::vector<unsigned char> pixels(166 * 300);
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, 166, 300, pixels.data(), 166, 300, GDT_Byte, 0, 0),
            CE_None);
  GDALClose(ds);
  // Mismatches are counted, so a failure prints one number instead of up to 49800 messages.
  int differing = 0;
  for (int L = 0; L < 300; ++L) {
    for (const AlosCcdImage& ccd : view->ccds) {
      for (int c = ccd.firstColumn; c <= ccd.lastColumn; ++c) {
        // CCD columns count from 1 and the pattern from 0, hence c - 1. Column 5 of CCD 1 lands in
        // joined column 0, and on the first line its value is 4 * 13 + 31 = 83.
        const int expected = (L * 7 + (c - 1) * 13 + ccd.ccd * 31) % 251;
        differing += pixels[L * 166 + ccd.joinedOffset + c - ccd.firstColumn] != expected;
      }
    }
  }
  EXPECT_EQ(differing, 0);
}

// A CCD file cut short after the view was read, or an image that cannot grow
// (a full disk, here the process's limit on file sizes, met when GDAL's cache
// puts the tiles into the file at the close), fails the writing with its
// message: the partial image is removed and the older image stays in place.
TEST(AlosPrism, FailedJoinedImageLeavesTheOlderImage) {
  TestFolder dir;
  Delivery().Write(dir / "scene");
  std::string error;
  const auto view = ReadAlosPrismView(dir / "scene", &error);
  ASSERT_TRUE(view) << error;
  const fs::path out = dir / "project" / "joined.tif";
  fs::create_directories(out.parent_path());
  WriteWholeFile(out, "an older image");
  // Checks everything a failed write must leave behind: the message, the strips reported before
  // the failure, no partial file, and the older image untouched.
  const auto expectFailed = [&](const std::vector<std::pair<int, int>>& strips) {
    std::vector<std::pair<int, int>> progress;
    EXPECT_FALSE(
        view->WriteJoinedImage(out, &error, [&](int done, int total) { progress.emplace_back(done, total); }));
    EXPECT_EQ(error, "ALOS PRISM: the CCD files could not be read or the image written (" + out.string() + ")");
    EXPECT_EQ(progress, strips);
    EXPECT_FALSE(fs::exists(out.native() + ".part"));
    EXPECT_EQ(ReadWholeFile(out), "an older image");
  };

  const fs::path ccd = dir / "scene" / "IMG-02-ALPSMN123456789-O1B1__U";
  const std::uintmax_t whole = fs::file_size(ccd);
  // Keeps 290 of 300 lines: enough for the first 256 rows, too few for the second strip.
  fs::resize_file(ccd, 720 + static_cast<std::uintmax_t>(Delivery::kRecord) * 290);
  SCOPED_TRACE("a cut CCD file: the first strip reads whole lines");
  expectFailed({{256, 300}});

  // Restores the length only; the ten lost lines come back as zeros. That is enough here, because
  // this case is about writing and not about pixel values.
  fs::resize_file(ccd, whole);
  rlimit old_limit;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old_limit));
  // By default this signal ends the process when a file outgrows the limit. Ignored, the write
  // call returns an error instead, which GDAL can report.
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old_limit;
  // Only the soft limit is lowered, so the process may raise it again afterwards without
  // privileges.
  limit.rlim_cur = 512;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
  SCOPED_TRACE("an image that cannot grow: every strip is taken, the close fails");
  expectFailed({{256, 300}, {300, 300}});
  // The limit belongs to the whole process, so it is put back before anything else writes a file.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  // A default view has no CCDs and is refused before a partial file is made. The empty progress
  // function is allowed.
  EXPECT_FALSE(AlosPrismView().WriteJoinedImage(dir / "none.tif", &error, {}));
  EXPECT_EQ(error, "ALOS PRISM: the view was not read");
  EXPECT_FALSE(fs::exists(dir / "none.tif.part"));
}

TEST(AlosPrism, SceneFinderStepWritesTheImageAndFitsTheRpc) {
  TestFolder dir;
  Delivery().Write(dir / "delivery" / "ALPSMN123456789");
  const std::vector<fs::path> folders = {dir / "delivery" / "ALPSMN123456789"};
  std::vector<std::string> messages;
  std::vector<SatelliteScene> scenes;

  // Without a project folder there is nowhere to put the joined image, so the folder yields a
  // message and no scene.
  SatelliteReadOptions noProject;
  AppendAlosPrismScenes(folders, noProject, &messages, scenes);
  EXPECT_TRUE(scenes.empty());
  EXPECT_EQ(messages, std::vector<std::string>{"ALPSMN123456789: ALOS PRISM 1B1 needs the project's folder for its joined image"});

  SatelliteReadOptions describe;
  // Describing needs no project folder: no image is written, and the scene points at the leader
  // instead.
  describe.describeOnly = true;
  messages.clear();
  AppendAlosPrismScenes(folders, describe, &messages, scenes);
  ASSERT_EQ(scenes.size(), 1u) << (messages.empty() ? "" : messages[0]);
  EXPECT_EQ(scenes[0].image.filename(), "LED-ALPSMN123456789-O1B1__U");
  EXPECT_EQ(scenes[0].readerHint, "ALOS PRISM 1B1 rigorous model");
  // The text goes on with the largest error of the fit, which depends on the numbers, so only the
  // fixed part is compared.
  EXPECT_NE(scenes[0].rpcSource.find("(view N, 3 CCDs joined; equivalent RPC over -500..4500 m, max "),
            std::string::npos);
  EXPECT_TRUE(scenes[0].rigorous);

  SatelliteReadOptions project;
  // This folder does not exist yet; the step has to create it before writing.
  project.joinedImageFolder = dir / "project" / "images";
  std::vector<std::int32_t> done;
  project.progress = [&](std::int32_t d, std::int32_t total, const std::string& text) {
    EXPECT_EQ(total, 100);
    EXPECT_EQ(text, "ALPSMN123456789");
    done.push_back(d);
  };
  scenes.clear();
  AppendAlosPrismScenes(folders, project, &messages, scenes);
  ASSERT_EQ(scenes.size(), 1u);
  EXPECT_EQ(scenes[0].image, project.joinedImageFolder / "ALPSMN123456789.tif");
  EXPECT_TRUE(fs::exists(scenes[0].image));
  // Strips turned into whole percent: 256 of 300 rows is 85.3, cut to 85, and then 100.
  EXPECT_EQ(done, (std::vector<std::int32_t>{85, 100}));
}

// The delivery walk hands each folder holding a level 1B1 leader to the
// ALOS step once, after the ordinary candidates; the CCD and support files
// themselves are no candidates.
TEST(AlosPrism, DeliveryWalkFindsTheLeaderFolders) {
  TestFolder dir;
  const fs::path folder = dir / "order" / "ALPSMN123456789";
  Delivery().Write(folder);
  // An ordinary candidate that cannot be read, so its message must come before that of the ALOS
  // folder.
  WriteWholeFile(dir / "order" / "IMG_A.TIF", "not a raster");
  std::vector<std::string> messages;
  std::string error;
  // Default options have no folder for the joined image, so even the intact delivery ends in a
  // message and no scene is found.
  EXPECT_TRUE(FindSatelliteScenes(dir.path(), &messages, &error, {}).empty());
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find("IMG_A.TIF"), std::string::npos) << messages[0];
  EXPECT_EQ(messages[1], "ALPSMN123456789: ALOS PRISM 1B1 needs the project's folder for its joined image");
  // With no scene at all, the error repeats the first message, which here belongs to the ordinary
  // candidate.
  EXPECT_EQ(error, "no satellite scene could be read: " + messages[0]);

  SatelliteReadOptions describe;
  describe.describeOnly = true;
  messages.clear();
  const std::vector<SatelliteScene> scenes = FindSatelliteScenes(dir.path(), &messages, &error, describe);
  ASSERT_EQ(scenes.size(), 1u) << (messages.empty() ? error : messages.back());
  EXPECT_EQ(scenes[0].image, folder / "LED-ALPSMN123456789-O1B1__U");
  // Only the unreadable raster is reported; the CCD and support files beside the leader add no
  // messages of their own.
  EXPECT_EQ(messages.size(), 1u);
}

}  // namespace
}  // namespace lumetra::importers
