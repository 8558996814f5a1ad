// Tests of PolygonNode and PolygonNodeList: defaults, the record against Python-written bytes,
// round trips in both encodings, every file version and damaged records.
#include "scene/polygon_node.h"

#include <gtest/gtest.h>

#include <string>

#include "core/file_io.h"
#include "core/image.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "scene/file_version.h"
#include "tests/support/file_version_fixture.h"
#include "tests/support/python.h"

namespace {

// The node record as the engine lays it out, with or without the revision.
const char* kPyNode = R"(
def node(hasrev):
    b = struct.pack('<i', 0) if hasrev else b''
    b += struct.pack('<i', 3) + struct.pack('<9f', 1, 2, 3, -4.5, 0.25, 6, 7, 8, 1e6)
    b += struct.pack('<2i', 5, -1) + struct.pack('<2i', 0x11, 0x22)
    b += struct.pack('<f', 0.5) + struct.pack('<f', 1.0)
    return b
)";

// Derives from the versioned fixture because the layout of a node record depends on the file
// version, which one of the tests changes.
class PolygonNodeTest : public VersionedRecordStream {};

// The node that kPyNode describes, with colours and texture coordinates that are not stored.
void FillNode(PolygonNode& n) {
  // Each coordinate is exact both as a float and with six decimals, so binary and text round trips
  // can be compared without a tolerance.
  const float xyz[3][3] = {{1, 2, 3}, {-4.5f, 0.25f, 6}, {7, 8, 1e6f}};
  for (const auto& v : xyz) {
    Point p;
    p.x = v[0];
    p.y = v[1];
    p.z = v[2];
    n.points.Append(p);
  }
  for (int32_t i = 0; i < n.points.Count(); ++i) {
    // Colour and texture coordinates get non-zero values on purpose. If the writer stored them or
    // a reader left them in place, the byte and zero checks would notice.
    n.points.At(i)->colour = 0xFF00FF;
    n.points.At(i)->u = 12.0f;
    n.points.At(i)->v = 34.0f;
  }
  n.sideMaterial[0] = 5;
  n.sideMaterial[1] = -1;
  n.sideFlags[0] = 0x11;
  n.sideFlags[1] = 0x22;
  n.sideOpacity[0] = 0.5f;
  n.sideOpacity[1] = 1.0f;
}

// Compares the stored fields only. A failed count assertion leaves just this helper, which keeps
// the loop from indexing past the shorter list; the calling test goes on.
void ExpectSameNode(PolygonNode& a, PolygonNode& b) {
  ASSERT_EQ(a.points.Count(), b.points.Count());
  for (int32_t i = 0; i < a.points.Count(); ++i) {
    EXPECT_EQ(a.points.At(i)->x, b.points.At(i)->x);
    EXPECT_EQ(a.points.At(i)->y, b.points.At(i)->y);
    EXPECT_EQ(a.points.At(i)->z, b.points.At(i)->z);
  }
  for (int side = 0; side < PolygonNode::kSides; ++side) {
    EXPECT_EQ(a.sideMaterial[side], b.sideMaterial[side]);
    EXPECT_EQ(a.sideFlags[side], b.sideFlags[side]);
    EXPECT_EQ(a.sideOpacity[side], b.sideOpacity[side]);
  }
}

TEST_F(PolygonNodeTest, NewNodeHasBothSidesAtTheirDefaults) {
  PolygonNode n;
  EXPECT_EQ(n.points.Count(), 0);
  for (int32_t side = 0; side < 2; ++side) {
    // The outputs start at values that differ from the defaults, so the checks prove that GetSide
    // wrote them.
    int32_t pair[2] = {99, 99};
    float opacity = 0.0f;
    EXPECT_EQ(n.GetSide(side, pair, &opacity), 1);
    EXPECT_EQ(pair[0], -1);
    EXPECT_EQ(pair[1], 0);
    EXPECT_EQ(opacity, 1.0f);
  }
  // A side outside the pair is refused, the outputs untouched.
  for (int32_t side : {-1, 2}) {
    int32_t pair[2] = {99, 98};
    float opacity = 7.0f;
    EXPECT_EQ(n.GetSide(side, pair, &opacity), 0);
    EXPECT_EQ(pair[0], 99);
    EXPECT_EQ(pair[1], 98);
    EXPECT_EQ(opacity, 7.0f);
  }
  EXPECT_STREQ(PolygonNode::ClassRecord()->name, "PolygonNode");
  EXPECT_EQ(PolygonNode::ClassRecord()->parent, Type::ClassRecord());
  EXPECT_STREQ(PolygonNodeList::ClassRecord()->name, "PolygonNodeList");
  EXPECT_EQ(PolygonNodeList::ClassRecord()->parent, List::ClassRecord());
}

TEST_F(PolygonNodeTest, WritesTheRecordLayout) {
  PolygonNode n;
  FillNode(n);
  // The side data is stored field by field, not side by side: both materials 5 and -1, then both
  // flags 0x11 and 0x22, then both opacities 0.5 and 1. With the revision, the count and nine
  // coordinates the record has 68 bytes.
  EXPECT_EQ(Written(n), Python(std::string(kPyNode) + "out.write(node(True))\n"));
}

TEST_F(PolygonNodeTest, RoundTripKeepsSidesAndPositionsOnly) {
  for (int format : {TypeIO::kFormatBinary, TypeIO::kFormatText}) {
    SCOPED_TRACE(format);
    PolygonNode n;
    FillNode(n);
    const std::string first = Written(n, format);
    PolygonNode back;
    // Attributes left over from earlier contents must not survive a read either.
    FillNode(back);
    ASSERT_EQ(ReadFrom(back, first, format), 1);
    ExpectSameNode(n, back);
    for (int32_t i = 0; i < back.points.Count(); ++i) {
      EXPECT_EQ(back.points.At(i)->colour, 0u);
      EXPECT_EQ(back.points.At(i)->u, 0.0f);
      EXPECT_EQ(back.points.At(i)->v, 0.0f);
    }
    // Writing the node that was read must give the same bytes again, which also covers the parts
    // of the record that are not compared one by one.
    EXPECT_EQ(Written(back, format), first);
  }
}

TEST_F(PolygonNodeTest, ReadsWithAndWithoutRevision) {
  struct Case {
    const char* version;
    bool revisionStored;
  };
  const Case cases[] = {{"V7.7.96", false}, {"V8.1.97", false}, {"V8.14.97", true},
                        {"unknown", true}};
  // Only the two older versions leave out the revision. A version text that is not recognised is
  // read like the current layout, with the revision.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    fileVersion.Assign(c.version);
    const std::string bytes = Python(std::string(kPyNode) + "out.write(node(" +
                                     (c.revisionStored ? "True" : "False") +
                                     ") + struct.pack('<i', 0x5A5A))\n");
    PolygonNode expected;
    FillNode(expected);
    PolygonNode n;
    int32_t tail = 0;
    ASSERT_EQ(ReadFrom(n, bytes, TypeIO::kFormatBinary, &tail), 1);
    // The extra integer after the record shows that the read used exactly the record's bytes.
    // Reading or missing a revision by mistake would shift it by four bytes.
    EXPECT_EQ(tail, 0x5A5A);
    ExpectSameNode(expected, n);
  }
}

TEST_F(PolygonNodeTest, DamagedRecordsFail) {
  PolygonNode full;
  FillNode(full);
  const std::string bytes = Written(full);
  // Every proper prefix, from no bytes up to all but one, has to fail, so each field of the record
  // is cut at some point.
  for (size_t n = 0; n < bytes.size(); ++n) {
    PolygonNode node;
    EXPECT_EQ(ReadFrom(node, bytes.substr(0, n)), 0) << n;
  }
  PolygonNode negative;
  // Revision 0 is followed by a negative point count, and below by the largest one with no points
  // after it. Neither may be accepted as a node.
  EXPECT_EQ(ReadFrom(negative, Python("out.write(struct.pack('<2i', 0, -3))\n")), 0);
  PolygonNode huge;
  EXPECT_EQ(ReadFrom(huge, Python("out.write(struct.pack('<2i', 0, 0x7FFFFFFF))\n")), 0);
}

TEST_F(PolygonNodeTest, ListReadStopsAtABadNodeAndKeepsTheGoodOnes) {
  PolygonNodeList list;
  PolygonNode* a = new PolygonNode();
  FillNode(*a);
  // The second node keeps its defaults and has no points, so its record is only the revision, the
  // count and the 24-byte side block.
  PolygonNode* b = new PolygonNode();
  ASSERT_EQ(list.Append(a), 1);
  ASSERT_EQ(list.Append(b), 1);
  const std::string bytes = Written(list);
  PolygonNodeList back;
  ASSERT_EQ(ReadFrom(back, bytes), 1);
  ASSERT_EQ(back.Count(), 2);
  ExpectSameNode(*a, *static_cast<PolygonNode*>(back.At(0)));
  ExpectSameNode(*b, *static_cast<PolygonNode*>(back.At(1)));
  // Cut inside the second node's side block: a raw block read fails without an error bit.
  PolygonNodeList cut;
  // With that node at the end of the stream, dropping 10 bytes removes both opacities (8 bytes)
  // and the last 2 bytes of the second side's flags. The first node is complete by then and stays
  // in the list.
  EXPECT_EQ(ReadFrom(cut, bytes.substr(0, bytes.size() - 10)), 0);
  ASSERT_EQ(cut.Count(), 1);
  ExpectSameNode(*a, *static_cast<PolygonNode*>(cut.At(0)));
  // The list takes any class, as plain lists do.
  EXPECT_EQ(cut.Append(new Image()), 1);
}

}  // namespace
