// Tests of the module descriptor, the filter base, ordered filter lists and imageFilters.
#include "core/file_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/image.h"

namespace {

// A filter that answers scripted results and records what it was asked.
class FakeFilter : public FileFilter {
public:
  // calls is shared by the filters of one list, so the order of calls across filters can be
  // checked. It must outlive the filter. destroyed may be null, which turns the destruction report
  // off.
  FakeFilter(const char* name, int32_t caps, int importResult, int exportResult,
             std::vector<std::string>* calls, bool* destroyed = nullptr)
      : FileFilter(name, "tests", "Image", 1),
        importResult_(importResult),
        exportResult_(exportResult),
        calls_(calls),
        destroyed_(destroyed) {
    // The base constructor leaves capabilities at 0. Bit 1 lets a list ask the filter to import
    // and bit 2 to export, so 3 means both.
    capabilities = caps;
  }
  ~FakeFilter() override {
    if (destroyed_ != nullptr) *destroyed_ = true;
  }
  int Import(FileFilterInfo*) override {
    // The call is logged before the scripted result is returned, so a filter that fails still
    // shows up in calls.
    calls_->push_back(std::string(description) + ".import");
    return importResult_;
  }
  int Export(FileFilterInfo*) override {
    calls_->push_back(std::string(description) + ".export");
    return exportResult_;
  }

private:
  int importResult_;
  int exportResult_;
  std::vector<std::string>* calls_;
  bool* destroyed_;
};

TEST(ExternalModuleTest, FieldsAndDefaultOperations) {
  ExternalModule empty;
  EXPECT_EQ(empty.description, nullptr);
  EXPECT_EQ(empty.author, nullptr);
  EXPECT_EQ(empty.handledType, nullptr);
  EXPECT_EQ(empty.version, 0);
  EXPECT_EQ(empty.interfaceVersion, 0);
  EXPECT_EQ(empty.reserved, 0);

  // The descriptor keeps the pointer it is given, so the text must live at least as long as the
  // module.
  static const char kName[] = "Standard SmartSolid classes";
  ExternalModule module(kName, "Vantelle", "SmartSolid", 517, 1);
  EXPECT_EQ(module.description, kName);  // stored, not copied
  EXPECT_STREQ(module.author, "Vantelle");
  EXPECT_STREQ(module.handledType, "SmartSolid");
  EXPECT_EQ(module.version, 517);
  EXPECT_EQ(module.interfaceVersion, 1);
  EXPECT_EQ(module.reserved, 0);
  EXPECT_EQ(module.Spare5(), 0);
  EXPECT_EQ(module.Install(), 1);
  EXPECT_EQ(module.Spare7(), 1);
}

TEST(ExternalModuleTest, Registry) {
  struct Case {
    TypeRecord* record;
    const char* name;
    TypeRecord* parent;
  };
  const Case cases[] = {
      {ExternalModule::ClassRecord(), "ExternalModule", Type::ClassRecord()},
      {FileFilterInfo::ClassRecord(), "FileFilterInfo", Type::ClassRecord()},
      {FileFilter::ClassRecord(), "FileFilter", ExternalModule::ClassRecord()},
      {FileFilterList::ClassRecord(), "FileFilterList", List::ClassRecord()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.record->name, c.name);
    // Records are compared by address: a class has one record, and the parent link must point at
    // that same object.
    EXPECT_EQ(c.record->parent, c.parent);
    // Create hands over a new object. GetType must lead back to the record that made it, and the
    // caller deletes it through the Type pointer.
    Type* made = c.record->Create();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetType(), c.record);
    delete made;
  }
  EXPECT_TRUE(IsKindOf(FileFilter::ClassRecord(), Type::ClassRecord()));
  EXPECT_EQ(imageFilters.GetType(), FileFilterList::ClassRecord());
}

TEST(FileFilterTest, BaseFilterHandlesNothing) {
  FileFilter filter("Base", "tests", "Image", 3);
  EXPECT_EQ(filter.interfaceVersion, 1);
  EXPECT_EQ(filter.version, 3);
  // The pattern defaults to an empty string, not to null, unlike the text fields of an empty
  // ExternalModule.
  ASSERT_NE(filter.filePattern, nullptr);
  EXPECT_STREQ(filter.filePattern, "");
  EXPECT_EQ(filter.capabilities, 0);
  FileFilterInfo info("a.tga", nullptr);
  EXPECT_EQ(filter.Import(&info), 0);
  EXPECT_EQ(filter.Export(&info), 0);

  FileFilterInfo blank;
  EXPECT_EQ(blank.fileName, nullptr);
  EXPECT_EQ(blank.target, nullptr);
}

// Each case: the filters of a list in order (capabilities, import result, export result), the
// expected result of Import and Export, and which filters were asked, in order.
struct ListCase {
  const char* label;
  std::vector<std::vector<int>> filters;
  int importResult;
  std::vector<std::string> importCalls;
  int exportResult;
  std::vector<std::string> exportCalls;
};

TEST(FileFilterListTest, AsksFiltersInOrderUntilOneSucceeds) {
  // In the last case f1 has capabilities 1. Import asks f0 and f1 and gets 0 from both, while
  // Export passes over f1 and asks f0 alone.
  const ListCase cases[] = {
      {"empty list", {}, 0, {}, 0, {}},
      {"import-only filter is never asked to export", {{1, 1, 1}}, 1, {"f0.import"}, 0, {}},
      {"export-only filter is never asked to import", {{2, 1, 1}}, 0, {}, 1, {"f0.export"}},
      {"no capabilities, never asked", {{0, 1, 1}}, 0, {}, 0, {}},
      {"first registered wins", {{3, 1, 1}, {3, 1, 1}}, 1, {"f0.import"}, 1, {"f0.export"}},
      {"second asked when the first fails",
       {{3, 0, 0}, {3, 1, 1}},
       1,
       {"f0.import", "f1.import"},
       1,
       {"f0.export", "f1.export"}},
      {"first nonzero result is returned as it is",
       {{3, 0, 0}, {3, 7, -2}, {3, 1, 1}},
       7,
       {"f0.import", "f1.import"},
       -2,
       {"f0.export", "f1.export"}},
      {"every filter fails",
       {{3, 0, 0}, {1, 0, 0}},
       0,
       {"f0.import", "f1.import"},
       0,
       {"f0.export"}},
  };
  // The loop index picks the name, so a case may hold at most four filters unless this table
  // grows.
  static const char* const kNames[] = {"f0", "f1", "f2", "f3"};
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> calls;
    std::vector<FakeFilter*> filters;
    FileFilterList list;
    for (size_t i = 0; i < c.filters.size(); ++i) {
      const std::vector<int>& f = c.filters[i];
      filters.push_back(new FakeFilter(kNames[i], f[0], f[1], f[2], &calls));
      ASSERT_EQ(list.AppendRef(filters.back()), 1);
    }
    FileFilterInfo info("picture.tga", nullptr);
    EXPECT_EQ(list.Import(&info), c.importResult);
    EXPECT_EQ(calls, c.importCalls);
    // The log is emptied so that the export calls are compared alone.
    calls.clear();
    EXPECT_EQ(list.Export(&info), c.exportResult);
    EXPECT_EQ(calls, c.exportCalls);
    // AppendRef leaves ownership with the test. The list is emptied before the filters are
    // deleted, so it holds no pointer to a deleted filter when it is destroyed itself.
    list.Clear();
    for (FakeFilter* f : filters) delete f;
  }
}

TEST(FileFilterListTest, NullInfoAndForeignItemsAreSkipped) {
  std::vector<std::string> calls;
  FakeFilter filter("f", 3, 1, 1, &calls);
  FileFilterList list;
  Image notAFilter;
  // The image goes in ahead of the filter, so the list has to pass over an item of another type to
  // reach the one that can answer.
  ASSERT_EQ(list.AppendRef(&notAFilter), 1);
  ASSERT_EQ(list.AppendRef(&filter), 1);
  EXPECT_EQ(list.Import(nullptr), 0);
  EXPECT_TRUE(calls.empty());
  FileFilterInfo info("x.tga", nullptr);
  EXPECT_EQ(list.Import(&info), 1);
  EXPECT_EQ(calls, std::vector<std::string>{"f.import"});
  // notAFilter is declared after list and is therefore destroyed before it. Clearing here means
  // the list no longer refers to it by then.
  list.Clear();
}

TEST(ImageFiltersTest, RegisteredFiltersAreReferencesAndServeImages) {
  // Nothing registers a filter at static start-up in the engine core: the list starts empty
  // and answers 0 for every file.
  const int32_t before = imageFilters.Count();
  // before is also the index the new filter will get: with 0 entries it lands at At(0).
  EXPECT_EQ(before, 0);
  FileFilterInfo info("picture.tga", nullptr);
  EXPECT_EQ(imageFilters.Import(&info), 0);
  EXPECT_EQ(imageFilters.Export(&info), 0);

  std::vector<std::string> calls;
  bool destroyed = false;
  // The results differ, 1 for import and 0 for export, so the test can tell that Load and Save
  // each pass on the answer of their own operation.
  FakeFilter* filter = new FakeFilter("img", 3, 1, 0, &calls, &destroyed);
  // A null filter is refused and adds no entry; the count checked below rises by one for the real
  // filter alone.
  EXPECT_EQ(RegisterImageFilter(nullptr), 0);
  ASSERT_EQ(RegisterImageFilter(filter), 1);
  ASSERT_EQ(imageFilters.Count(), before + 1);
  EXPECT_EQ(imageFilters.At(before), filter);

  // Image::Load and Image::Save hand every non-native name to the list.
  Image image;
  EXPECT_EQ(image.Load("picture.tga"), 1);
  EXPECT_EQ(image.Save("picture.bmp"), 0);
  EXPECT_EQ(image.Load("no extension"), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"img.import", "img.export", "img.import"}));

  // Taking the filter out of the list leaves it alive: the list never owned it.
  EXPECT_EQ(imageFilters.RemoveAt(before), 1);
  EXPECT_FALSE(destroyed);
  // imageFilters is shared by the whole test program, so its old count is restored for the tests
  // that run later.
  EXPECT_EQ(imageFilters.Count(), before);
  delete filter;
  EXPECT_TRUE(destroyed);
}

}  // namespace
