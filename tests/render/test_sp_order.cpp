// Output order of stored pages, read back from the stream the driver writes: copies with and
// without collation, reverse order, hardware duplex (with its padding blank), manual duplex (both
// passes, both trays), copy-index jobs, job-build collect and replay, and CollateType.
#if defined(NX_HAVE_STREAMREADER)

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "job_stream_util.h"
#include "nx/feature.h"
#include "nx/sp.h"
#include "nx/strings.h"

using namespace spinetest;
using namespace jobtest;

namespace {

constexpr int B = kBlank;
using Jobs = std::vector<std::vector<int>>;

struct OrderCase {
  const char* name;
  int pages;
  DWORD extra_feature;  // DriverFeature bits beside GDI
  DWORD thread_jbig;    // 0: pages processed on the printing thread
  std::function<void(ENVIRONMENT&)> settings;
  std::function<void(PDEV*)> after_enable;
  Jobs expected;                       // page ids per PJL job
  std::vector<std::string> job_names;  // suffixes of the job names ("" = not checked)
};

void copies(ENVIRONMENT& e, short n, bool collate) {
  e.dm.dmCopies = n;
  e.pdm.Copies = n;
  e.dm.dmCollate = collate ? 1 : 0;
  e.pdm.Collate = collate ? 1 : 0;
}

void duplex(ENVIRONMENT& e, short mode) {
  e.pdm.DuplexEnable = 1;
  e.dm.dmDuplex = DMDUP_VERTICAL;
  e.pdm.DuplexEx = mode;
}

class SpoolOrder : public SpineTest, public ::testing::WithParamInterface<OrderCase> {};

void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.name;
}

TEST_P(SpoolOrder, StreamCarriesThePagesInOutputOrder) {
  const OrderCase& c = GetParam();
  PrinterSetup p;
  p.driver_feature = nx::drv_feature::kGDI | c.extra_feature;
  p.thread_jbig = c.thread_jbig;
  // Automatic and manual duplex on every paper; the USB port with bidirectional communication
  // makes the duplex unit usable for manual duplex.
  p.papers = {paper_entry(2, 0x300), paper_entry(15, 0x300)};
  p.attributes = PRINTER_ATTRIBUTE_LOCAL | 0x800;
  install_printer(p);
  JobSpec spec;
  spec.pages = c.pages;
  spec.settings = c.settings;
  spec.after_enable = c.after_enable;
  const JobStream s = run_job(spec);
  EXPECT_TRUE(s.start_doc);
  EXPECT_TRUE(s.end_doc);
  EXPECT_EQ(s.pages_drawn, c.pages);
  EXPECT_EQ(s.jobs, c.expected);
  EXPECT_TRUE(s.summary.complete);
  for (const nx::PjlJobSummary& j : s.summary.jobs) EXPECT_TRUE(j.trailer_complete) << j.job_name;
  for (std::size_t i = 0; i < c.job_names.size() && i < s.summary.jobs.size(); ++i) {
    const std::string& name = s.summary.jobs[i].job_name;
    const std::string& suffix = c.job_names[i];
    EXPECT_TRUE(name.size() >= suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        << "job " << i << " is named " << name;
  }
}

const auto kCases = ::testing::Values(
    OrderCase{"simplex_one_copy", 3, 0, 1, nullptr, nullptr, Jobs{{0, 1, 2}}, {}},
    // Collated copies come from the spool; the first copy already while the job is drawn.
    OrderCase{"collated_copies", 3, 0, 1, [](ENVIRONMENT& e) { copies(e, 2, true); }, nullptr,
              Jobs{{0, 1, 2, 0, 1, 2}}, {}},
    OrderCase{"collated_copies_inline", 3, 0, 0, [](ENVIRONMENT& e) { copies(e, 2, true); }, nullptr,
              Jobs{{0, 1, 2, 0, 1, 2}}, {}},
    // Uncollated copies are the printer's (COPIES in the header): each page once.
    // One page slot: every page waits for the one before it to be written.
    OrderCase{"one_slot_collated_copies", 4, 0, 1, [](ENVIRONMENT& e) { copies(e, 2, true); },
              [](PDEV* d) { d->ThreadJBIGMax = 1; }, Jobs{{0, 1, 2, 3, 0, 1, 2, 3}}, {}},
    OrderCase{"one_slot_duplex", 3, 0, 1, [](ENVIRONMENT& e) { duplex(e, 0); }, [](PDEV* d) { d->ThreadJBIGMax = 1; },
              Jobs{{1, 0, B, 2}}, {}},
    OrderCase{"uncollated_copies", 3, 0, 1, [](ENVIRONMENT& e) { copies(e, 2, false); }, nullptr,
              Jobs{{0, 1, 2}}, {}},
    OrderCase{"reverse", 3, 0, 1, [](ENVIRONMENT& e) { e.pdm.ReverseOrder = 1; }, nullptr, Jobs{{2, 1, 0}}, {}},
    OrderCase{"reverse_collated_copies", 3, 0, 1,
              [](ENVIRONMENT& e) {
                copies(e, 2, true);
                e.pdm.ReverseOrder = 1;
              },
              nullptr, Jobs{{2, 1, 0, 2, 1, 0}}, {}},
    // Every copy its own PJL job, named -0 ... -END.
    OrderCase{"copy_index_jobs", 3, nx::drv_feature::kPJLCopyIndex, 1,
              [](ENVIRONMENT& e) {
                copies(e, 2, true);
                e.pdm.ReverseOrder = 1;
              },
              nullptr, Jobs{{2, 1, 0}, {2, 1, 0}}, {"-0", "-END"}},
    OrderCase{"copy_index_jobs_early_first_copy", 3, nx::drv_feature::kPJLCopyIndex, 1,
              [](ENVIRONMENT& e) { copies(e, 2, true); }, nullptr, Jobs{{0, 1, 2}, {0, 1, 2}}, {"-0", "-END"}},
    OrderCase{"copy_index_jobs_early_first_copy_inline", 3, nx::drv_feature::kPJLCopyIndex, 0,
              [](ENVIRONMENT& e) { copies(e, 2, true); }, nullptr, Jobs{{0, 1, 2}, {0, 1, 2}}, {"-0", "-END"}},
    OrderCase{"copy_index_three_jobs", 2, nx::drv_feature::kPJLCopyIndex, 1,
              [](ENVIRONMENT& e) {
                copies(e, 3, true);
                e.pdm.ReverseOrder = 1;
              },
              nullptr, Jobs{{1, 0}, {1, 0}, {1, 0}}, {"-0", "-1", "-END"}},
    // Hardware duplex: each sheet's back first; an odd job gets a blank back.
    OrderCase{"duplex_forward_padded", 3, 0, 1, [](ENVIRONMENT& e) { duplex(e, 0); }, nullptr,
              Jobs{{1, 0, B, 2}}, {}},
    OrderCase{"duplex_forward_inline", 4, 0, 0, [](ENVIRONMENT& e) { duplex(e, 0); }, nullptr,
              Jobs{{1, 0, 3, 2}}, {}},
    OrderCase{"duplex_reverse", 6, 0, 1,
              [](ENVIRONMENT& e) {
                duplex(e, 0);
                e.pdm.ReverseOrder = 1;
              },
              nullptr, Jobs{{4, 5, 2, 3, 0, 1}}, {}},
    OrderCase{"duplex_reverse_padded", 3, 0, 1,
              [](ENVIRONMENT& e) {
                duplex(e, 0);
                e.pdm.ReverseOrder = 1;
              },
              nullptr, Jobs{{2, B, 0, 1}}, {}},
    OrderCase{"duplex_collated_copies", 3, 0, 1,
              [](ENVIRONMENT& e) {
                duplex(e, 0);
                copies(e, 2, true);
              },
              nullptr, Jobs{{1, 0, B, 2, 1, 0, B, 2}}, {}},
    // Manual duplex: the first pass, a PJL job of its own, then the second pass.
    OrderCase{"manual_duplex_tray1", 5, 0, 1, [](ENVIRONMENT& e) { duplex(e, DMDUP_MANUAL); },
              [](PDEV* d) { d->PrinterTray = 1; }, Jobs{{1, 3, B}, {0, 2, 4}}, {}},
    OrderCase{"manual_duplex_manual_feed", 5, 0, 1, [](ENVIRONMENT& e) { duplex(e, DMDUP_MANUAL); },
              [](PDEV* d) { d->PrinterTray = 0; }, Jobs{{B, 3, 1}, {0, 2, 4}}, {}},
    OrderCase{"manual_duplex_reverse_tray1", 4, 0, 1,
              [](ENVIRONMENT& e) {
                duplex(e, DMDUP_MANUAL);
                e.pdm.ReverseOrder = 1;
              },
              [](PDEV* d) { d->PrinterTray = 1; }, Jobs{{2, 0}, {3, 1}}, {}},
    OrderCase{"manual_duplex_reverse_manual_feed", 4, 0, 1,
              [](ENVIRONMENT& e) {
                duplex(e, DMDUP_MANUAL);
                e.pdm.ReverseOrder = 1;
              },
              [](PDEV* d) { d->PrinterTray = 0; }, Jobs{{0, 2}, {3, 1}}, {}});

INSTANTIATE_TEST_SUITE_P(Orders, SpoolOrder, kCases, [](const ::testing::TestParamInfo<OrderCase>& info) {
  return std::string(info.param.name);
});

class SpoolJobs : public SpineTest {
 protected:
  void install(DWORD thread_jbig = 1) {
    PrinterSetup p;
    p.thread_jbig = thread_jbig;
    p.papers = {paper_entry(2, 0x300), paper_entry(15, 0x300)};
    p.extra.push_back(nx::spool::sz_value(u"Job Build", nx::to_utf16(store_.string())));
    install_printer(p);
  }
  std::filesystem::path store_ = root() / "jobbuild.store";
};

// "ManulDuplex" is 0 while the first pass is written and 1 before the second.
TEST_F(SpoolJobs, ManualDuplexHandsOverThroughPrinterData) {
  PrinterSetup p;
  p.papers = {paper_entry(2, 0x300)};
  p.attributes = PRINTER_ATTRIBUTE_LOCAL | 0x800;
  p.thread_jbig = 1;
  install_printer(p);
  JobSpec spec;
  spec.pages = 4;
  spec.settings = [](ENVIRONMENT& e) { duplex(e, DMDUP_MANUAL); };
  spec.after_enable = [](PDEV* d) { d->PrinterTray = 1; };
  const JobStream s = run_job(spec);
  EXPECT_EQ(s.jobs, (Jobs{{1, 3}, {0, 2}}));
  EXPECT_EQ(s.manual_duplex, (std::vector<DWORD>{0, 0, 1, 1}));
}

// Pages collected for job build go into the store and not to the printer; the replay job prints
// them all, dropping the blank pages stored in between; a duplex replay pairs them itself.
TEST_F(SpoolJobs, JobBuildCollectsAndReplays) {
  install();
  auto job_build = [](ENVIRONMENT& e) { e.pdm.JobBuildEnable = 1; };
  JobSpec collect;
  collect.pages = 2;
  collect.document = u"first part";
  collect.settings = job_build;
  const JobStream first = run_job(collect);
  EXPECT_TRUE(first.bytes.empty()) << "a collected job sends nothing";
  EXPECT_EQ(MISC_SP_GetPageCount(nx::to_utf16(store_.string()).c_str()), 2);

  // A blank page in the store, as a job drawn with blank page data stores it.
  SpoolPageHeader blank{};
  SpoolPageHeader page0{};
  const std::u16string store = nx::to_utf16(store_.string());
  ASSERT_TRUE(MISC_SP_GetPageData(store.c_str(), 0, &page0, nullptr, 0));
  blank.width = page0.width;
  blank.height = page0.height;
  blank.dataLen = 2;
  blank.compressedSize = 2;
  blank.fwPaper = page0.fwPaper;
  const BYTE payload[2] = {0xFF, 0x02};
  ASSERT_TRUE(MISC_SP_WritePageData(store.c_str(), &blank, payload));

  collect.pages = 1;
  collect.first_id = 2;
  collect.document = u"second part";
  run_job(collect);
  EXPECT_EQ(MISC_SP_GetPageCount(store.c_str()), 4);

  JobSpec replay;
  replay.pages = 0;
  replay.document = u"Job Build";
  replay.settings = job_build;
  const JobStream simplex = run_job(replay);
  EXPECT_EQ(simplex.jobs, (Jobs{{0, 1, 2}})) << "the blank page is dropped";
  EXPECT_TRUE(simplex.summary.complete);

  replay.settings = [&](ENVIRONMENT& e) {
    job_build(e);
    duplex(e, 0);
  };
  const JobStream two_sided = run_job(replay);
  // (0, 1) share a sheet; the blank stored page gets a blank back; so does the last page.
  EXPECT_EQ(two_sided.jobs, (Jobs{{1, 0, B, B, B, 2}}));
}

// Driver-made collated copies with sorting carry CollateType 51 or 52 by the parity of the copies
// asked for and the copies made.
TEST_F(SpoolJobs, CollateTypeFollowsTheCopyParity) {
  install();
  struct Row {
    short dmCopies;
    DWORD made;  // copies the driver makes (escape 17)
    BYTE expected;
  };
  for (const Row& r : {Row{3, 2, 52}, Row{3, 3, 51}, Row{2, 2, 51}}) {
    SCOPED_TRACE(std::to_string(r.dmCopies) + " asked, " + std::to_string(r.made) + " made");
    JobSpec spec;
    spec.pages = 1;
    spec.settings = [&](ENVIRONMENT& e) {
      copies(e, r.dmCopies, true);
      e.pdm.Sorting = 1;
    };
    spec.escape_copies = r.made;
    const JobStream s = run_job(spec);
    ASSERT_EQ(s.summary.pages.size(), r.made);
    for (const nx::PageSummary& p : s.summary.pages) EXPECT_EQ(p.header.collateType, r.expected);
  }
}

// An application that prints twice on one device context gets the same output for both
// documents: nothing of the first document's output order, copies or job naming is left over.
TEST_F(SpoolJobs, SecondDocumentOnTheSameContextPrintsLikeTheFirst) {
  struct Row {
    const char* name;
    DWORD extra_feature;
    DWORD thread_jbig;  // 0: pages on the printing thread, so the first copy goes out while drawn
    std::function<void(ENVIRONMENT&)> settings;
    Jobs expected;                       // page ids per PJL job of each document
    std::vector<std::string> job_names;  // suffixes of each document's job names
  };
  const std::vector<Row> rows = {
      {"hardware duplex", 0, 1, [](ENVIRONMENT& e) { duplex(e, 0); }, Jobs{{1, 0, B, 2}}, {}},
      {"collated copies", 0, 0, [](ENVIRONMENT& e) { copies(e, 2, true); }, Jobs{{0, 1, 2, 0, 1, 2}}, {}},
      {"collated copies, worker threads",
       0,
       1,
       [](ENVIRONMENT& e) { copies(e, 2, true); },
       Jobs{{0, 1, 2, 0, 1, 2}},
       {}},
      {"duplex collated copies",
       0,
       1,
       [](ENVIRONMENT& e) {
         duplex(e, 0);
         copies(e, 2, true);
       },
       Jobs{{1, 0, B, 2, 1, 0, B, 2}},
       {}},
      {"copy-index jobs",
       nx::drv_feature::kPJLCopyIndex,
       0,
       [](ENVIRONMENT& e) { copies(e, 2, true); },
       Jobs{{0, 1, 2}, {0, 1, 2}},
       {"-0", "-END"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    (void)nx::spool::delete_printer(kPrinter);
    PrinterSetup p;
    p.driver_feature = nx::drv_feature::kGDI | r.extra_feature;
    p.thread_jbig = r.thread_jbig;
    p.papers = {paper_entry(2, 0x300), paper_entry(15, 0x300)};
    install_printer(p);
    JobSpec spec;
    spec.pages = 3;
    spec.settings = r.settings;
    const std::vector<JobStream> docs = run_documents(spec, 2);
    ASSERT_EQ(docs.size(), 2u);
    for (std::size_t n = 0; n < docs.size(); ++n) {
      SCOPED_TRACE("document " + std::to_string(n + 1));
      const JobStream& s = docs[n];
      EXPECT_TRUE(s.start_doc);
      EXPECT_TRUE(s.end_doc);
      EXPECT_EQ(s.jobs, r.expected);
      EXPECT_TRUE(s.summary.complete);
      EXPECT_NE(s.bytes.size() % 512, 0u) << "the trailer's alignment counts this document's bytes";
      for (const nx::PjlJobSummary& j : s.summary.jobs) EXPECT_TRUE(j.header_complete) << j.job_name;
      ASSERT_EQ(s.summary.jobs.size(), r.expected.size());
      for (std::size_t i = 0; i < r.job_names.size(); ++i) {
        const std::string& name = s.summary.jobs[i].job_name;
        const std::string& suffix = r.job_names[i];
        EXPECT_TRUE(name.size() >= suffix.size() &&
                    name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            << "job " << i << " is named " << name;
      }
    }
  }
}

// A printer without copy support is not asked for collated copies (no QTY): the driver makes them,
// and the printer is told to print each page once.
TEST_F(SpoolJobs, CollatedCopiesWithoutPrinterSupportCarryNoQty) {
  install();
  JobSpec spec;
  spec.settings = [](ENVIRONMENT& e) { copies(e, 2, true); };
  const JobStream s = run_job(spec);
  EXPECT_EQ(s.jobs, (Jobs{{0, 1, 2, 0, 1, 2}}));
  ASSERT_EQ(s.summary.jobs.size(), 1u);
  bool qty = false;
  std::string copies_value;
  for (const auto& [key, value] : s.summary.jobs[0].settings) {
    if (key == "QTY") qty = true;
    if (key == "COPIES") copies_value = value;
  }
  EXPECT_FALSE(qty);
  EXPECT_EQ(copies_value, "1");
}

// Each copy of a two-sided job made by the driver carries CollateType by the parity of the copies
// still to make, so that the printer can tell one copy from the next.
TEST_F(SpoolJobs, DuplexCopiesAlternateTheCollateType) {
  install();
  struct Row {
    const char* name;
    short copies;
    bool reverse;               // reverse order: every copy is made at the end of the job
    std::vector<int> expected;  // CollateType of each copy
  };
  for (const Row& r : {Row{"three copies, first one early", 3, false, {51, 52, 51}},
                       Row{"two copies at the end", 2, true, {51, 52}}}) {
    SCOPED_TRACE(r.name);
    JobSpec spec;
    spec.pages = 2;
    spec.settings = [&](ENVIRONMENT& e) {
      duplex(e, 0);
      copies(e, r.copies, true);
      e.pdm.Sorting = 1;
      e.pdm.ReverseOrder = r.reverse ? 1 : 0;
    };
    const JobStream s = run_job(spec);
    ASSERT_EQ(s.summary.pages.size(), 2u * r.expected.size());
    std::vector<int> per_copy;
    for (std::size_t i = 0; i < s.summary.pages.size(); i += 2) {
      EXPECT_EQ(s.summary.pages[i].header.collateType, s.summary.pages[i + 1].header.collateType)
          << "both sides of a sheet belong to one copy";
      per_copy.push_back(s.summary.pages[i].header.collateType);
    }
    EXPECT_EQ(per_copy, r.expected);
  }
}

// A twin-colour landscape page is turned onto the sheet; the blank back of an odd two-sided job is
// the same sheet and so has the same size as its front.
TEST_F(SpoolJobs, TwinColourLandscapeBlankBackHasTheSizeOfItsFront) {
  PrinterSetup p;
  p.driver_feature = nx::drv_feature::kGDI | nx::drv_feature::kTwinColor;
  p.thread_jbig = 1;
  p.papers = {paper_entry(2, 0x300)};
  install_printer(p);
  for (const short orientation : {DMORIENT_LANDSCAPE, DMORIENT_PORTRAIT}) {
    SCOPED_TRACE(orientation == DMORIENT_LANDSCAPE ? "landscape" : "portrait");
    JobSpec spec;
    spec.pages = 1;
    spec.settings = [&](ENVIRONMENT& e) {
      duplex(e, 0);
      e.pdm.TwinColorEnable = 1;
      e.dm.dmOrientation = orientation;
    };
    const JobStream s = run_job(spec);
    ASSERT_EQ(s.summary.pages.size(), 2u);
    const nx::PageRecordHeader& back = s.summary.pages[0].header;
    const nx::PageRecordHeader& front = s.summary.pages[1].header;
    EXPECT_EQ(back.blackDots, 0u) << "the back is the blank";
    EXPECT_NE(front.blackDots, 0u);
    EXPECT_EQ(back.width, front.width);
    EXPECT_EQ(back.height, front.height);
    EXPECT_EQ(back.rawSize, front.rawSize);
    if (orientation == DMORIENT_LANDSCAPE) {
      EXPECT_LT(front.width, front.height / 2) << "the landscape page is turned onto the sheet";
    }
  }
}

// The pay-print copies of the page records are numbered by the records written, so that copies,
// collation and two-sided output leave one file per record.
TEST_F(SpoolJobs, PayPrintDumpHasOneFilePerRecord) {
  struct Row {
    const char* name;
    std::function<void(ENVIRONMENT&)> settings;
    std::size_t records;
  };
  const std::vector<Row> rows = {
      {"pages written at once", nullptr, 3},
      {"collated copies", [](ENVIRONMENT& e) { copies(e, 2, true); }, 6},
      {"duplex collated copies",
       [](ENVIRONMENT& e) {
         duplex(e, 0);
         copies(e, 2, true);
       },
       8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    (void)nx::spool::delete_printer(kPrinter);
    PrinterSetup p;
    p.driver_feature = nx::drv_feature::kGDI | nx::drv_feature::kTolloATM;
    p.thread_jbig = 1;
    p.papers = {paper_entry(2, 0x300)};
    install_printer(p);
    const std::filesystem::path folder = root() / "dump";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string dump = (folder / "order").string();
    JobSpec spec;
    spec.pages = 3;
    spec.settings = r.settings;
    spec.after_enable = [&](PDEV* d) {
      ASSERT_LT(dump.size(), sizeof d->AtmDumpName);
      std::memcpy(d->AtmDumpName, dump.c_str(), dump.size() + 1);
    };
    const JobStream s = run_job(spec);
    ASSERT_EQ(s.summary.pages.size(), r.records);
    for (std::size_t i = 0; i < s.summary.pages.size(); ++i) {
      const nx::PageSummary& page = s.summary.pages[i];
      const std::filesystem::path file = dump + "-" + std::to_string(i);
      ASSERT_TRUE(std::filesystem::exists(file)) << file;
      std::ifstream in(file, std::ios::binary);
      const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(content, s.bytes.substr(page.offset, page.record_bytes)) << "record " << i;
    }
    EXPECT_FALSE(std::filesystem::exists(dump + "-" + std::to_string(r.records)));
    EXPECT_TRUE(std::filesystem::exists(dump + "-header"));
    EXPECT_TRUE(std::filesystem::exists(dump + "-end"));
  }
}

}  // namespace

#endif
