// Tests of List and TypeRef: inserts and removals, the indexed cursor, ownership, the node pool,
// typed lists and persistence.
#include "core/list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/type_io.h"
#include "tests/support/bytes.h"
#include "tests/support/python.h"
#include "tests/support/temp_files.h"

namespace {

// Binary in-memory stream: ints as 4 little-endian bytes.
class MemoryStream : public TypeIO {
public:
  // position stays at or below the size, so the subtraction cannot wrap. With fewer than 4 bytes
  // left the read fails and leaves both the value and the position as they were.
  int GetInt(int32_t* value) override {
    if (bytes.size() - position < 4) return 0;
    std::memcpy(value, bytes.data() + position, 4);
    position += 4;
    return 1;
  }
  // Appends at the end and leaves position alone, so a stream that was written can be reopened for
  // reading and starts at its first byte.
  int PutInt(int32_t value) override {
    // The budget is spent one int at a time: with writesLeft = 2 two ints go out, the third call
    // finds 0 and adds no byte. A negative budget skips both tests and never runs out.
    if (writesLeft == 0) return 0;
    if (writesLeft > 0) --writesLeft;
    // The bytes are taken in host order, so they match Le32Bytes on a little-endian machine.
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + 4);
    return 1;
  }

  std::vector<uint8_t> bytes;
  size_t position = 0;
  int writesLeft = -1;  // -1: unlimited
};

// A persistent element that counts its live instances, so that every destruction shows.
class Counter : public Type {
public:
  // Both constructors count up and the destructor counts down. An implicit copy would bypass this
  // count, so instances must be made through one of these two.
  Counter() : value(0) { ++live; }
  explicit Counter(int32_t value) : value(value) { ++live; }
  ~Counter() override { --live; }
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
  // The result comes from the stream's state after the read, so a failed ReadInt is reported
  // without checking its own result here.
  int Read(TypeIO& stream) override {
    stream.ReadInt(value);
    return stream.Good();
  }
  int Write(TypeIO& stream) override {
    stream.WriteInt(value);
    return stream.Good();
  }

  int32_t value;
  static int live;
};
int Counter::live = 0;
CRF_REGISTER_TYPE(Counter, "Counter", DefaultFactory<Counter>, Type::ClassRecord());

// A subclass: registered below Counter, but not Counter itself.
class SubCounter : public Counter {
public:
  // Read and Write are inherited. The class record returned by GetType is what lets a typed list
  // tell a SubCounter from a Counter.
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
};
CRF_REGISTER_TYPE(SubCounter, "SubCounter", DefaultFactory<SubCounter>, Counter::ClassRecord());

// ListOf<Counter> supplies the element class, which lets this list refuse other types and read its
// items back from a stream. A plain List has no such class.
class CounterList : public ListOf<Counter> {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
};
CRF_REGISTER_TYPE(CounterList, "CounterList", DefaultFactory<CounterList>, List::ClassRecord());

// A missing item gives -999, a value no test stores, so a wrong null shows as a failed comparison
// instead of a crash. The items must be Counters or derived from it.
int32_t ValueAt(List& list, int32_t index) {
  Type* item = list.At(index);
  return item != nullptr ? static_cast<Counter*>(item)->value : -999;
}

// Values from head to tail, read by walking the nodes.
std::vector<int32_t> Values(const List& list) {
  std::vector<int32_t> values;
  // The walk keeps its place in its own TypeRef and does not call At, so checking the contents
  // this way leaves the list's indexed cursor out of it.
  TypeRef walk;
  for (Type* item = walk.First(list); item != nullptr; item = walk.Next()) {
    values.push_back(static_cast<Counter*>(item)->value);
  }
  return values;
}

// Each value equals its index, which is why later checks can compare ValueAt(list, i) with i. A
// failed ASSERT here leaves only this helper; the calling test carries on.
void Fill(List& list, int32_t n) {
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(list.Append(new Counter(i)), 1);
}

// The pool is shared by the whole program, whose static lists (registries, caches) stay alive
// throughout; these tests start with the spare nodes freed and count lists from there.
class ListTest : public ::testing::Test {
protected:
  void SetUp() override {
    while (listNodePool != nullptr) {
      TypeRef* node = listNodePool;
      // The pool head moves on before the node is deleted, and the node's own link is cleared so
      // that it is off the chain when its destructor runs.
      listNodePool = node->next;
      node->next = nullptr;
      delete node;
    }
    // Lists that already exist form the baseline. A test's own lists must bring the count back to
    // this number by the time TearDown runs.
    staticLists = liveListCount;
    Counter::live = 0;
  }
  void TearDown() override {
    // The flag is global, so it is reset here even when an ASSERT ended the test early; otherwise
    // the next test would start with failing allocations.
    listNodeAllocFails = false;
    // The test body's locals are gone by now, so a difference here means a list or an element was
    // leaked or destroyed twice.
    EXPECT_EQ(liveListCount, staticLists);
    EXPECT_EQ(Counter::live, 0);
  }
  int32_t staticLists = 0;
};

TEST_F(ListTest, ClassRecords) {
  EXPECT_STREQ(List::ClassRecord()->name, "List");
  EXPECT_STREQ(TypeRef::ClassRecord()->name, "TypeRef");
  List list;
  TypeRef ref;
  EXPECT_EQ(list.GetType(), List::ClassRecord());
  EXPECT_EQ(ref.GetType(), TypeRef::ClassRecord());
  EXPECT_TRUE(IsKindOf(CounterList::ClassRecord(), List::ClassRecord()));
}

TEST_F(ListTest, InsertPositionsAndRefusals) {
  struct Case {
    int32_t index;
    int expected;
    std::vector<int32_t> after;
  };
  // Starting from 0 1 2, insert the value 9.
  const Case cases[] = {
      {0, 1, {9, 0, 1, 2}},  {1, 1, {0, 9, 1, 2}}, {2, 1, {0, 1, 9, 2}},
      {3, 1, {0, 1, 2, 9}},  // at count: an append
      {4, 0, {0, 1, 2}},     // past count
      {-1, 0, {0, 1, 2}},    {INT32_MIN, 0, {0, 1, 2}}, {INT32_MAX, 0, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    List list;
    Fill(list, 3);
    Counter* item = new Counter(9);
    EXPECT_EQ(list.InsertAt(item, c.index), c.expected);
    EXPECT_EQ(Values(list), c.after);
    EXPECT_EQ(list.Count(), static_cast<int32_t>(c.after.size()));
    // Checks the tail link separately from the walk: an insert at index 3 has to move it to the
    // new node, while an insert at 0, 1 or 2 has to leave it on the value 2.
    EXPECT_EQ(static_cast<Counter*>(list.Tail()->item)->value, c.after.back());
    if (c.expected == 0) delete item;  // refused: still the caller's
  }
  List list;
  // Null is refused by all four ways of inserting, for owned items and references alike, and the
  // count stays 0.
  EXPECT_EQ(list.Append(nullptr), 0);
  EXPECT_EQ(list.AppendRef(nullptr), 0);
  EXPECT_EQ(list.InsertAt(nullptr, 0), 0);
  EXPECT_EQ(list.InsertRefAt(nullptr, 0), 0);
  EXPECT_EQ(list.Count(), 0);
  // Into an empty list index 0 is both head and tail.
  Counter* only = new Counter(5);
  EXPECT_EQ(list.InsertAt(only, 0), 1);
  EXPECT_EQ(list.Head(), list.Tail());
}

TEST_F(ListTest, AtOutsideTheItemsReturnsNullAndLeavesTheCursorUsable) {
  List list;
  Fill(list, 6);
  // Puts the cursor on the last item, the position from which a forward step would leave the list.
  EXPECT_EQ(ValueAt(list, 5), 5);
  // Far past the tail from a cursor near it: no walk off the end.
  for (int32_t index : {6, 7, 100, INT32_MAX, -1, INT32_MIN}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(list.At(index), nullptr);
    // Reading 4 and then 5 after each refused index needs a step back and a step forward, so a
    // cursor left null or past the tail would show.
    EXPECT_EQ(ValueAt(list, 4), 4);
    EXPECT_EQ(ValueAt(list, 5), 5);
  }
  List empty;
  EXPECT_EQ(empty.At(0), nullptr);
  EXPECT_EQ(empty.At(-1), nullptr);
}

TEST_F(ListTest, AtForwardBackwardAndRepeated) {
  List list;
  Fill(list, 8);
  // The order mixes single steps (0 1 2), jumps ahead (2 to 5), jumps back (5 to 2), repeats (2 2
  // and 3 3) and moves between the two ends (7 to 0).
  const int32_t order[] = {0, 1, 2, 5, 2, 2, 7, 0, 6, 3, 3, 4, 1};
  for (int32_t index : order) EXPECT_EQ(ValueAt(list, index), index);
}

TEST_F(ListTest, CursorSurvivesInsertsAndRemovals) {
  struct Case {
    int32_t cursorAt;
    enum { kRemove, kInsert } op;
    int32_t index;
  };
  // The changes fall on, before and after the cursor, and at both ends. With the cursor at 3,
  // removing index 1 moves the value 3 to index 2, and inserting at 0 moves it to index 4; a
  // cursor that kept its old index would then return a neighbour.
  const Case cases[] = {
      {3, Case::kRemove, 3}, {3, Case::kRemove, 1}, {3, Case::kRemove, 5}, {5, Case::kRemove, 5},
      {0, Case::kRemove, 0}, {3, Case::kInsert, 3}, {3, Case::kInsert, 0}, {3, Case::kInsert, 4},
      {5, Case::kInsert, 6}, {0, Case::kInsert, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cursor " << c.cursorAt << " op " << c.op << " at "
                                    << c.index);
    List list;
    Fill(list, 6);
    std::vector<int32_t> model = {0, 1, 2, 3, 4, 5};
    // This read is what places the cursor before the change; without it the cases would not depend
    // on cursorAt.
    ASSERT_EQ(ValueAt(list, c.cursorAt), c.cursorAt);
    if (c.op == Case::kRemove) {
      ASSERT_EQ(list.RemoveAt(c.index), 1);
      model.erase(model.begin() + c.index);
    } else {
      ASSERT_EQ(list.InsertAt(new Counter(100), c.index), 1);
      model.insert(model.begin() + c.index, 100);
    }
    // Every index, first upwards from the cursor's neighbourhood, then downwards.
    for (int32_t i = 0; i < static_cast<int32_t>(model.size()); ++i) {
      EXPECT_EQ(ValueAt(list, i), model[i]) << "index " << i;
    }
    for (int32_t i = static_cast<int32_t>(model.size()) - 1; i >= 0; --i) {
      EXPECT_EQ(ValueAt(list, i), model[i]) << "index " << i;
    }
  }
}

// Random operations against a vector model; every At must agree with the model.
TEST_F(ListTest, RandomOperationsAgreeWithAModel) {
  // The seed is fixed, so each run performs the same operations and a failing step can be
  // reproduced.
  std::mt19937 rng(12345);
  List list;
  std::vector<Counter*> model;
  std::vector<Counter*> refs;  // items held as references, deleted by the test
  int32_t next = 0;
  for (int step = 0; step < 4000; ++step) {
    const int32_t n = static_cast<int32_t>(model.size());
    // Gives -1 to n + 1. For n = 4 that is -1 to 5: -1 and 5 are invalid everywhere, while 4 is
    // valid for an insert but not for a removal or a read.
    const int32_t index = static_cast<int32_t>(rng() % static_cast<uint32_t>(n + 3)) - 1;
    const bool inRange = index >= 0 && index < n;
    // Values 0 to 4 change the list or try to; 5 and 6 both fall to the default and read through
    // At.
    switch (rng() % 7) {
      case 0: {
        Counter* c = new Counter(next++);
        ASSERT_EQ(list.Append(c), 1);
        model.push_back(c);
        break;
      }
      case 1: {
        Counter* c = new Counter(next++);
        // An insert may use index n, which appends, so its range is one wider than inRange.
        const bool ok = index >= 0 && index <= n;
        ASSERT_EQ(list.InsertAt(c, index), ok ? 1 : 0);
        if (ok) {
          model.insert(model.begin() + index, c);
        } else {
          delete c;
        }
        break;
      }
      case 2:
        // An owned item is destroyed by this call, so the model's pointer to it must be dropped
        // without being followed. The model is compared by address throughout.
        ASSERT_EQ(list.RemoveAt(index), inRange ? 1 : 0);
        if (inRange) {
          // A referenced item is not destroyed by the list.
          model.erase(model.begin() + index);
        }
        break;
      case 3: {
        Type* item = list.DetachAt(index);
        ASSERT_EQ(item, inRange ? model[index] : nullptr);
        if (inRange) {
          model.erase(model.begin() + index);
          // DetachAt returns the item without saying whether the list owned it, so refs decides.
          // Deleting a referenced item here would free it again in the final loop.
          auto it = std::find(refs.begin(), refs.end(), item);
          if (it == refs.end()) delete item;  // detached owned items are ours now
        }
        break;
      }
      case 4: {
        Counter* c = new Counter(next++);
        // Recorded before the insert is tried, so an item refused for its index is also deleted at
        // the end.
        refs.push_back(c);
        const bool ok = index >= 0 && index <= n;
        ASSERT_EQ(list.InsertRefAt(c, index), ok ? 1 : 0);
        if (ok) model.insert(model.begin() + index, c);
        break;
      }
      default:
        ASSERT_EQ(list.At(index), inRange ? model[index] : nullptr) << "step " << step;
        break;
    }
    ASSERT_EQ(list.Count(), static_cast<int32_t>(model.size()));
    if (model.empty()) {
      ASSERT_EQ(list.Tail(), nullptr);
      ASSERT_EQ(list.Head(), nullptr);
    } else {
      ASSERT_EQ(list.Tail()->item, model.back());
      ASSERT_EQ(list.Head()->item, model.front());
    }
    // The check for an empty model guards the modulo below. Each Counter enters the list once, so
    // IndexOf has exactly one right answer.
    if (!model.empty() && step % 50 == 0) {
      const int32_t probe = static_cast<int32_t>(rng() % model.size());
      ASSERT_EQ(list.IndexOf(model[probe]), probe);
    }
  }
  // The list lets go of its references before their targets are deleted, so it never holds a
  // pointer to a freed item.
  list.Clear();
  for (Counter* c : refs) delete c;
}

TEST_F(ListTest, OwnedItemsAreDestroyedAndReferencesKept) {
  // This instance counts as one in Counter::live for the whole test. The list must not delete it,
  // since it is not on the heap.
  Counter kept(7);  // a reference, on the stack
  {
    List list;
    list.Append(new Counter(1));
    list.AppendRef(&kept);
    list.Append(new Counter(2));
    list.InsertRefAt(&kept, 0);
    // The list is now kept, 1, kept, 2: four nodes but three instances, because the same object is
    // referenced twice.
    EXPECT_EQ(Counter::live, 3);
    EXPECT_EQ(list.RemoveAt(0), 1);  // reference: nothing destroyed
    EXPECT_EQ(Counter::live, 3);
    EXPECT_EQ(list.RemoveAt(0), 1);  // owned 1
    EXPECT_EQ(Counter::live, 2);
    EXPECT_EQ(list.RemoveAt(5), 0);
    // After the two removals the list is kept, 2, so index 1 is the owned item. Detaching passes
    // the duty to delete it to the test.
    Type* detached = list.DetachAt(1);  // owned 2, handed over undestroyed
    EXPECT_EQ(static_cast<Counter*>(detached)->value, 2);
    EXPECT_EQ(Counter::live, 2);
    delete detached;
    EXPECT_EQ(list.DetachAt(1), nullptr);
    list.Append(new Counter(3));
    list.Clear();  // owned 3 goes, the reference stays
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.At(0), nullptr);
    EXPECT_EQ(Counter::live, 1);
    list.Append(new Counter(4));
    list.AppendRef(&kept);
  }  // the destructor clears as well
  EXPECT_EQ(Counter::live, 1);
  EXPECT_EQ(kept.value, 7);
}

// UnlinkAt differs from DetachAt in returning the node with its ownership flag still set, so the
// item's fate stays tied to that node.
TEST_F(ListTest, UnlinkAtHandsTheNodeToTheCaller) {
  List list;
  Fill(list, 3);
  EXPECT_EQ(list.UnlinkAt(3), nullptr);
  EXPECT_EQ(list.UnlinkAt(-1), nullptr);
  TypeRef* node = list.UnlinkAt(2);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->next, nullptr);
  EXPECT_EQ(node->owned, 1);
  EXPECT_EQ(list.Count(), 2);
  // Taking out the last node makes its predecessor the tail, whose link must be null or a walk
  // would run into the removed node.
  EXPECT_EQ(static_cast<Counter*>(list.Tail()->item)->value, 1);
  EXPECT_EQ(list.Tail()->next, nullptr);
  delete node;  // an owned node destroys its item
  EXPECT_EQ(Counter::live, 2);
}

TEST_F(ListTest, WalkSurvivesRemovingTheCurrentItem) {
  List list;
  Fill(list, 7);
  std::vector<int32_t> visited;
  TypeRef walk;
  for (Type* item = walk.First(list); item != nullptr; item = walk.Next()) {
    // The value is read first because the item may be destroyed below. The walk has to hold the
    // following node already, since Next can no longer rely on the removed one.
    const int32_t value = static_cast<Counter*>(item)->value;
    visited.push_back(value);
    if (value % 2 == 0) {
      // The index is looked up afresh because earlier removals shift the rest: once 0 is gone, the
      // value 2 sits at index 1.
      list.RemoveAt(list.IndexOf(item));
    } else if (value == 3) {
      delete list.DetachAt(list.IndexOf(item));
    }
  }
  EXPECT_EQ(visited, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Values(list), (std::vector<int32_t>{1, 5}));
  // The walking TypeRef does not own what it points at, so its destruction leaves the item alone.
  EXPECT_EQ(walk.owned, 0);

  List empty;
  EXPECT_EQ(walk.First(empty), nullptr);
  EXPECT_EQ(walk.next, nullptr);
  EXPECT_EQ(walk.Next(), nullptr);
}

TEST_F(ListTest, TakeFromMovesNodesAndOwnership) {
  Counter kept(50);
  List from, to;
  from.Append(new Counter(1));
  from.AppendRef(&kept);
  from.Append(new Counter(2));
  // Leaves a cursor on the node of the value 2, which is about to change lists.
  EXPECT_EQ(ValueAt(from, 2), 2);  // a cursor travels too
  to.Append(new Counter(9));
  to.TakeFrom(from);
  // Three remain: kept, 1 and 2.
  EXPECT_EQ(Counter::live, 3);  // the old 9 was destroyed; the moved items are not copied
  EXPECT_EQ(from.Count(), 0);
  EXPECT_EQ(from.Head(), nullptr);
  // The emptied list must have dropped its cursor too, or At could return an item that now belongs
  // to the other list.
  EXPECT_EQ(from.At(0), nullptr);
  EXPECT_EQ(Values(to), (std::vector<int32_t>{1, 50, 2}));
  EXPECT_EQ(ValueAt(to, 2), 2);
  EXPECT_EQ(ValueAt(to, 0), 1);
  EXPECT_EQ(to.IndexOf(&kept), 1);
  from.Append(new Counter(3));  // the emptied list is still usable
  EXPECT_EQ(Values(from), (std::vector<int32_t>{3}));
  to.Clear();
  // The two left are kept and the 3 in the other list; clearing destroyed the owned 1 and 2.
  EXPECT_EQ(Counter::live, 2);  // the reference was not destroyed
}

// ---- node pool ----

TEST_F(ListTest, NodesAreRecycledAndFreedWithTheLastList) {
  // The program's static lists are left out of the count, so that the lists made here are the
  // only ones; they touch no list while this runs.
  liveListCount -= staticLists;
  {
    List list;
    Fill(list, 3);
    // SetUp emptied the pool, so the three nodes were newly allocated and none is spare.
    EXPECT_EQ(listNodePool, nullptr);
    TypeRef* third = list.Tail();
    list.RemoveAt(2);
    EXPECT_EQ(listNodePool, third);  // to the front of the pool
    // A pooled node carries neither item nor ownership, so freeing the pool cannot destroy an item
    // a second time.
    EXPECT_EQ(third->item, nullptr);
    EXPECT_EQ(third->owned, 0);
    // The next node comes from the pool.
    Counter kept(1);
    list.AppendRef(&kept);
    // The same address shows that the spare node was reused. Its ownership flag is checked again
    // because it held an owned item before and now holds a reference.
    EXPECT_EQ(list.Tail(), third);
    EXPECT_EQ(listNodePool, nullptr);
    EXPECT_EQ(third->owned, 0);
    list.Clear();
    // Clear puts the nodes in the pool instead of freeing them, so all three are found there.
    int pooled = 0;
    for (TypeRef* n = listNodePool; n != nullptr; n = n->next) ++pooled;
    EXPECT_EQ(pooled, 3);
    {
      List other;  // a second list keeps the pool alive when it goes
    }
    EXPECT_NE(listNodePool, nullptr);
  }
  // The last list freed the pool (the sanitiser build sees a leak otherwise).
  EXPECT_EQ(listNodePool, nullptr);
  EXPECT_EQ(liveListCount, 0);
  {
    List fresh;
    EXPECT_EQ(listNodePool, nullptr);
  }
  // Restores the real count, which TearDown compares with the baseline and the static lists rely
  // on when they are destroyed.
  liveListCount += staticLists;
}

TEST_F(ListTest, NoNodeDestroysAnOwnedItemOnceAndLeavesAReference) {
  List list;
  listNodeAllocFails = true;
  // When no node can be had, the list destroys the item it was to own. This differs from a refused
  // index or class, where the same result 0 leaves the item with the caller, so the caller must
  // not delete it here.
  EXPECT_EQ(list.Append(new Counter(1)), 0);
  EXPECT_EQ(Counter::live, 0);
  EXPECT_EQ(list.InsertAt(new Counter(2), 0), 0);
  EXPECT_EQ(Counter::live, 0);
  Counter kept(3);
  // A reference is never the list's to destroy, so kept survives both failures.
  EXPECT_EQ(list.AppendRef(&kept), 0);
  EXPECT_EQ(list.InsertRefAt(&kept, 0), 0);
  EXPECT_EQ(Counter::live, 1);
  EXPECT_EQ(list.Count(), 0);
  // A pooled node is still used.
  listNodeAllocFails = false;
  // Adding and removing one item leaves one spare node. The next append takes that node and
  // succeeds although allocation fails.
  list.Append(new Counter(4));
  list.RemoveAt(0);
  listNodeAllocFails = true;
  EXPECT_EQ(list.Append(new Counter(5)), 1);
  EXPECT_EQ(list.Count(), 1);
}

// ---- typed lists ----

TEST_F(ListTest, TypedListAcceptsOnlyItsOwnClass) {
  CounterList list;
  EXPECT_TRUE(list.Accepts(Counter::ClassRecord()));
  // The class must match exactly: being derived from Counter is not enough.
  EXPECT_FALSE(list.Accepts(SubCounter::ClassRecord()));
  EXPECT_FALSE(list.Accepts(List::ClassRecord()));
  SubCounter* sub = new SubCounter();
  List* plain = new List();
  // Each object is offered four times and deleted afterwards, which works only if a refusal by
  // class neither keeps nor destroys it.
  for (Type* refused : {static_cast<Type*>(sub), static_cast<Type*>(plain)}) {
    EXPECT_EQ(list.Append(refused), 0);
    EXPECT_EQ(list.InsertAt(refused, 0), 0);
    EXPECT_EQ(list.AppendRef(refused), 0);
    EXPECT_EQ(list.InsertRefAt(refused, 0), 0);
  }
  EXPECT_EQ(list.Count(), 0);
  delete sub;  // refused items stay the caller's
  delete plain;
  EXPECT_EQ(list.Append(new Counter(1)), 1);
  EXPECT_EQ(list.ItemAt(0)->value, 1);
  // The plain list takes anything.
  List any;
  EXPECT_TRUE(any.Accepts(SubCounter::ClassRecord()));
  EXPECT_EQ(any.Append(new SubCounter()), 1);
}

// ---- persistence ----

TEST_F(ListTest, WriteGivesCountThenItems) {
  CounterList list;
  for (int32_t v : {7, -3, 0x12345678}) list.Append(new Counter(v));
  MemoryStream out;
  ASSERT_EQ(out.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
  EXPECT_EQ(list.Write(out), 1);
  // Four ints, 16 bytes: the count, then the bare values. No class name is stored, so the reader
  // must know the element class itself.
  EXPECT_EQ(out.bytes, Le32Bytes({3, 7, -3, 0x12345678}));

  CounterList empty;
  MemoryStream none;
  ASSERT_EQ(none.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
  EXPECT_EQ(empty.Write(none), 1);
  EXPECT_EQ(none.bytes, Le32Bytes({0}));
}

TEST_F(ListTest, WriteStopsAtTheFirstFailure) {
  // 0 refuses the count itself, 1 lets the count out alone, and 2 lets out the count and the first
  // item, which gives 0, 4 and 8 bytes.
  for (int writes : {0, 1, 2}) {
    SCOPED_TRACE(writes);
    CounterList list;
    for (int32_t v : {1, 2, 3}) list.Append(new Counter(v));
    MemoryStream out;
    out.writesLeft = writes;
    ASSERT_EQ(out.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
    EXPECT_EQ(list.Write(out), 0);
    EXPECT_EQ(out.bytes.size(), static_cast<size_t>(4 * writes));
  }
  // Not open for writing.
  CounterList list;
  list.Append(new Counter(1));
  MemoryStream reading;
  ASSERT_EQ(reading.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  // A stream opened for reading makes Write fail, although its write budget is unlimited.
  EXPECT_EQ(list.Write(reading), 0);
}

TEST_F(ListTest, ReadCases) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int expected;
    std::vector<int32_t> values;
  };
  // A negative count is read as an empty list and succeeds. A count larger than the data fails
  // when the items run out, but the items read before that stay in the list.
  const Case cases[] = {
      {"empty", Le32Bytes({0}), 1, {}},
      {"negative count", Le32Bytes({-5, 1}), 1, {}},
      {"three", Le32Bytes({3, 10, 20, 30}), 1, {10, 20, 30}},
      {"no count", {}, 0, {}},
      {"short count", {1, 0}, 0, {}},
      {"items missing", Le32Bytes({4, 10, 20}), 0, {10, 20}},
      {"huge count", Le32Bytes({INT32_MAX, 10}), 0, {10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CounterList list;
    list.Append(new Counter(99));  // reading replaces what was there
    MemoryStream in;
    in.bytes = c.bytes;
    ASSERT_EQ(in.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
    EXPECT_EQ(list.Read(in), c.expected);
    EXPECT_EQ(Values(list), c.values);
    // The old 99 must be gone even when the count cannot be read, and an element whose own read
    // failed must not be left alive.
    EXPECT_EQ(Counter::live, static_cast<int>(c.values.size()));
  }
}

TEST_F(ListTest, PlainListCannotReadItems) {
  List list;
  MemoryStream in;
  in.bytes = Le32Bytes({2, 10, 20});
  ASSERT_EQ(in.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  // Without an element class the list cannot create items, so a count above zero fails before any
  // item is read. A count of 0 needs no items and succeeds.
  EXPECT_EQ(list.Read(in), 0);
  EXPECT_EQ(in.position, 4u);  // only the count was read
  EXPECT_EQ(list.Count(), 0);

  MemoryStream zero;
  zero.bytes = Le32Bytes({0});
  ASSERT_EQ(zero.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  EXPECT_EQ(list.Read(zero), 1);
}

TEST_F(ListTest, ReadWithoutANodeDestroysEachElementOnce) {
  // Counter::live and the sanitiser build both catch a second destruction.
  CounterList list;
  MemoryStream in;
  in.bytes = Le32Bytes({2, 10, 20});
  ASSERT_EQ(in.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  listNodeAllocFails = true;
  // The failed append has already destroyed the new element, so Read must not delete it again; a
  // second destruction would take Counter::live to -1.
  EXPECT_EQ(list.Read(in), 0);
  EXPECT_EQ(Counter::live, 0);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(ListTest, WriteThenReadRoundTrips) {
  CounterList list;
  for (int32_t v : {5, 4, 3, 2, 1}) list.Append(new Counter(v));
  MemoryStream stream;
  ASSERT_EQ(stream.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
  ASSERT_EQ(list.Write(stream), 1);
  ASSERT_EQ(stream.Close(), 1);
  ASSERT_EQ(stream.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  CounterList back;
  EXPECT_EQ(back.Read(stream), 1);
  EXPECT_EQ(Values(back), Values(list));
  // Items come back as plain Counters, the class the list creates, since the stream does not name
  // one.
  EXPECT_EQ(back.ItemAt(4)->GetType(), Counter::ClassRecord());
}

TEST_F(ListTest, FileFormsMatchAnIndependentWriter) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array.
  char dir[] = "/tmp/crf_list_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string binPath = std::string(dir) + "/list.bin";
  const std::string textPath = std::string(dir) + "/list.txt";
  {
    CounterList list;
    for (int32_t v : {7, -3, 0x12345678}) list.Append(new Counter(v));
    FileIO bin(binPath.c_str());
    ASSERT_EQ(bin.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
    EXPECT_EQ(list.Write(bin), 1);
    // The file is closed before it is read back below, so that all its output is there to compare.
    bin.Close();
    FileIO text(textPath.c_str());
    ASSERT_EQ(text.Open(TypeIO::kFormatText, TypeIO::kWrite), 1);
    EXPECT_EQ(list.Write(text), 1);
    text.Close();
  }
  // The count and the values, spelled as a Python tuple, so the expected bytes come from code that
  // shares nothing with List or FileIO.
  const std::string values = "(3, 7, -3, 0x12345678)";
  // The format packs four little-endian 32-bit ints, 16 bytes in all.
  EXPECT_EQ(ReadFile(binPath),
            Python("import struct,sys; sys.stdout.buffer.write(struct.pack(\"<4i\", *" +
                   values + "))"));
  // The text form has one decimal number per line, so 0x12345678 appears as 305419896.
  EXPECT_EQ(ReadFile(textPath),
            Python("import sys; sys.stdout.write(\"\".join(\"%d\\n\" % v for v in " +
                   values + "))"));

  // Both read back into a typed list.
  for (const std::string& path : {binPath, textPath}) {
    SCOPED_TRACE(path);
    CounterList back;
    FileIO in(path.c_str());
    ASSERT_EQ(in.Open(path == binPath ? TypeIO::kFormatBinary : TypeIO::kFormatText,
                      TypeIO::kRead), 1);
    EXPECT_EQ(back.Read(in), 1);
    EXPECT_EQ(Values(back), (std::vector<int32_t>{7, -3, 0x12345678}));
  }
  std::remove(binPath.c_str());
  std::remove(textPath.c_str());
  // The directory goes last, because it can be removed only when it is empty.
  std::remove(dir);
}

}  // namespace
