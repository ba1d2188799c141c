// The made file's bytes: every line in the format's order with CR LF ends, degrees and minutes
// with their hemisphere letters (a minute that rounds to 60 carries into the degree), and
// numbers with a point and a fixed count of decimals.
#include <gtest/gtest.h>

#include "geo/map_writer.h"

namespace karvelo {
namespace {

// The text is compared as a whole, so a changed space, line order or line end fails the test.
// Several inputs sit where rounding or a sign alters what is printed.
TEST(MapWriterTest, TheFileIsWrittenInFull) {
  MapFileContent content;
  content.title = "north";
  content.imageName = "north.tif";
  content.width = 10;
  content.height = 5;
  content.projection.kind = MapProjection::Kind::kUtm;
  content.projection.utmZone = 33;
  // Zone and hemisphere come from the projection and not from the point: Point03 lies at 45.125
  // north, yet its grid columns still read 33 and S.
  content.projection.south = true;
  content.grid.xs = {0, 9};
  content.grid.ys = {0, 4};
  // Nodes run along a row before going down, so the third belongs to pixel 0,4. 0.99999999999999
  // degrees is 59.9999999999994 minutes, which would print as 60.0000000 and has to become 1
  // degree 0 minutes. The longitude -0.0 has to print as E and without a minus sign.
  content.grid.nodes = {{-0.99999999999999, -0.5}, {-1.5, 179.25}, {45.125, -0.0}, {0, 0.25}};
  content.utmGrid = {{500000, 7000000.0004}, {500090, 7000000}, {500000, 6999960}, {500090.5, 1}};
  content.metresPerPixel = 10.0000004;
  // The MMPXY corners go round the image from the top left, so MMPLL 3 takes the fourth node and
  // MMPLL 4 the third. Longitude stands first there, unlike in the point lines.
  const std::string expected =
      "OziExplorer Map Data File Version 2.2\r\n"
      "north\r\n"
      "north.tif\r\n"
      "1 ,Map Code,\r\n"
      "WGS 84,WGS 84,   0.0000,   0.0000,WGS 84\r\n"
      "Reserved 1\r\n"
      "Reserved 2\r\n"
      "Magnetic Variation,,,E\r\n"
      "Map Projection,(UTM) Universal Transverse Mercator,PolyCal,No,AutoCalOnly,No,BSBUseWPX,No\r\n"
      "Point01,xy,0,0,in, deg,1,0.0000000,S,0,30.0000000,W, grid,33,500000.000,7000000.000,S\r\n"
      "Point02,xy,9,0,in, deg,1,30.0000000,S,179,15.0000000,E, grid,33,500090.000,7000000.000,S\r\n"
      "Point03,xy,0,4,in, deg,45,7.5000000,N,0,0.0000000,E, grid,33,500000.000,6999960.000,S\r\n"
      "Point04,xy,9,4,in, deg,0,0.0000000,N,0,15.0000000,E, grid,33,500090.500,1.000,S\r\n"
      "Projection Setup,,,,,,,,,,\r\n"
      "Map Feature = MF ; Map Comment = MC     These follow if they exist\r\n"
      "Track File = TF      These follow if they exist\r\n"
      "Moving Map Parameters = MM?    These follow if they exist\r\n"
      "MM0,Yes\r\n"
      "MMPNUM,4\r\n"
      "MMPXY,1,0,0\r\n"
      "MMPXY,2,9,0\r\n"
      "MMPXY,3,9,4\r\n"
      "MMPXY,4,0,4\r\n"
      "MMPLL,1,-0.50000000,-1.00000000\r\n"
      "MMPLL,2,179.25000000,-1.50000000\r\n"
      "MMPLL,3,0.25000000,0.00000000\r\n"
      "MMPLL,4,0.00000000,45.12500000\r\n"
      "MM1B,10.000000\r\n"
      "MOP,Map Open Position,0,0\r\n"
      "IWH,Map Image Width/Height,10,5\r\n";
  EXPECT_EQ(MapFileText(content), expected);
}

TEST(MapWriterTest, TransverseMercatorCarriesItsSetup) {
  MapFileContent content;
  content.width = content.height = 2;
  content.projection = {MapProjection::Kind::kTransverseMercator, 49, -2, 0.9996012717, 400000,
                        -100000, 0, false};
  content.grid.xs = {0, 1};
  content.grid.ys = {0, 1};
  content.grid.nodes.assign(4, LatLon{-33.5, 151.2});
  const std::string text = MapFileText(content);
  EXPECT_NE(text.find("\r\nMap Projection,Transverse Mercator,PolyCal"), std::string::npos);
  EXPECT_NE(text.find("\r\nProjection Setup,49.000000000,-2.000000000,0.9996012717,400000.000,"
                      "-100000.000,,,,,\r\n"),
            std::string::npos);
  // With utmGrid left empty the grid columns are blank and end in N, even for this southern point.
  // 151.2 degrees prints as 151 and 12 minutes.
  EXPECT_NE(text.find("\r\nPoint04,xy,1,1,in, deg,33,30.0000000,S,151,12.0000000,E, grid, , , "
                      ",N\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace karvelo
