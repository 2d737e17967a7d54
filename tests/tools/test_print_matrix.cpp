// Every logical page of a job, on every printer model and over a table of layout and output
// settings, printed with the real `nxprint` program and read back with the stream reader: each page
// must appear exactly as often as the copies ask, in the order and N-up cell the settings give, on
// the paper the job chose. A lost page, a page twice, a page in another cell or on another paper,
// or a job without pages that ends with exit 0, fails the row that produced it.
//
// Each logical page carries its number as a mark that survives N-up reduction, halftoning and the
// turns of the pipeline: a start square, then six bit squares (the page number) and a stop square
// along one line, and a square above the start. The start square's size gives the scale, the stop
// square the direction and the pitch, the square above it which side is up, so the mark is read at
// any size and in any of the four quarter turns.
//
// NXPRINT_MATRIX_ROWS=quick runs a few rows only (for sanitizer builds, where a 1200 dpi job takes
// minutes); every row runs by default.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "nx/spool.h"
#include "nx/streamreader.h"
#include "nx/strings.h"
#include "nx_test_pdf.h"
#include "nx_test_root.h"
#include "nxprint_runner.h"

namespace {

namespace fs = std::filesystem;

// ---- the document ----

constexpr int kMarkSide = 18;  // points: the side of a bit square; the start square is twice that
constexpr int kMarkBits = 6;   // page numbers 1..63

struct PageShape {
  int width, height;  // points
  SHORT paper;        // the paper code the page fits (9 A4, 1 Letter)
};
constexpr PageShape kA4{595, 842, 9};
constexpr PageShape kA4Landscape{842, 595, 9};
constexpr PageShape kLetter{612, 792, 1};
constexpr PageShape kLetterLandscape{792, 612, 1};

// The mark of page `number` near the top-left corner of a page of `height` points. Start square
// side L = 2s at the left; bit j (and the stop square, j = kMarkBits) is a square of side s whose
// centre lies (j + 2) L to the right of the start square's centre.
std::string mark(int number, int height) {
  const int s = kMarkSide;
  const int l = 2 * s;
  const int x0 = 40;            // the mark ends 355 points from the left edge: it fits A5 too
  const int y0 = height - 150;  // bottom of the start square
  std::ostringstream c;
  c << "0 g " << x0 << ' ' << y0 << ' ' << l << ' ' << l << " re f\n";
  const int cx = x0 + s, cy = y0 + s;
  // Above the start square: which way is up, so that no line of squares read backwards (from one
  // mark's start to the stop of the mark beside it) passes for a mark.
  c << cx - s / 2 << ' ' << cy + l + l / 4 - s / 2 << ' ' << s << ' ' << s << " re f\n";
  for (int j = 0; j <= kMarkBits; ++j) {
    if (j < kMarkBits && !(number >> j & 1)) continue;
    const int bx = cx + (j + 2) * l;
    c << bx - s / 2 << ' ' << cy - s / 2 << ' ' << s << ' ' << s << " re f\n";
  }
  return c.str();
}

std::string document(const std::vector<PageShape>& shapes) {
  std::vector<nxtest::PdfPage> pages;
  for (std::size_t i = 0; i < shapes.size(); ++i)
    pages.push_back({shapes[i].width, shapes[i].height, mark(static_cast<int>(i + 1), shapes[i].height)});
  return nxtest::pdf_file(pages);
}

// A4 and Letter, portrait and landscape, with a landscape page inside a sheet.
const std::vector<PageShape> kPages = {kA4, kLetter, kA4Landscape, kA4, kLetterLandscape, kLetter, kA4};

// ---- reading the marks back ----

enum class Dir { Right, Down, Left, Up };  // where the page's "right" points in the side's image

struct Mark {
  int number = 0;
  double x = 0, y = 0;  // centre of the start square, side pixels
  Dir dir = Dir::Right;
};

struct Side {
  int record = 0;  // page record number in the stream, from 1
  int paper = 0;   // paper code of the record header (the printer's own number)
  std::uint32_t width = 0, height = 0;
  std::vector<Mark> marks;
};

struct Component {
  int x0, y0, x1, y1;  // inclusive bounds, reduced pixels
  long area;
  double cx() const { return (x0 + x1) / 2.0; }
  double cy() const { return (y0 + y1) / 2.0; }
  int w() const { return x1 - x0 + 1; }
  int h() const { return y1 - y0 + 1; }
};

// The side reduced by `f` in both directions (a reduced pixel is black when half its pixels are),
// then cut into 4-connected black components.
std::vector<Component> components(const nx::DecodedPage& page, int f) {
  const int w = static_cast<int>(page.width) / f, h = static_cast<int>(page.height) / f;
  std::vector<unsigned char> black(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  for (int y = 0; y < h; ++y) {
    std::vector<int> count(static_cast<std::size_t>(w), 0);
    for (int dy = 0; dy < f; ++dy) {
      const BYTE* row = page.bitmap.data() + static_cast<std::size_t>(y * f + dy) * page.line_bytes;
      for (int x = 0; x < w * f; ++x)
        if (row[x >> 3] & (0x80 >> (x & 7))) ++count[static_cast<std::size_t>(x / f)];
    }
    for (int x = 0; x < w; ++x)
      black[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
          count[static_cast<std::size_t>(x)] * 2 >= f * f;
  }
  std::vector<Component> out;
  std::vector<int> stack;
  for (int start = 0; start < w * h; ++start) {
    if (!black[static_cast<std::size_t>(start)]) continue;
    Component c{start % w, start / w, start % w, start / w, 0};
    black[static_cast<std::size_t>(start)] = 0;
    stack.push_back(start);
    while (!stack.empty()) {
      const int p = stack.back();
      stack.pop_back();
      const int x = p % w, y = p / w;
      c.x0 = std::min(c.x0, x), c.x1 = std::max(c.x1, x), c.y0 = std::min(c.y0, y), c.y1 = std::max(c.y1, y);
      ++c.area;
      const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& n : next) {
        if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h) continue;
        const int q = n[1] * w + n[0];
        if (!black[static_cast<std::size_t>(q)]) continue;
        black[static_cast<std::size_t>(q)] = 0;
        stack.push_back(q);
      }
    }
    out.push_back(c);
  }
  return out;
}

std::vector<Mark> read_marks(const nx::DecodedPage& page, int dpi) {
  const int f = std::max(1, dpi / 150);
  const std::vector<Component> parts = components(page, f);
  auto squarish = [](const Component& c) {
    return c.w() >= 3 && c.h() >= 3 && c.w() * 10 <= c.h() * 14 && c.h() * 10 <= c.w() * 14 &&
           c.area * 10 >= static_cast<long>(c.w()) * c.h() * 7;
  };
  // The square of about `side` whose centre is near (x, y), if any.
  auto square_at = [&](double x, double y, double side) -> bool {
    for (const Component& c : parts) {
      if (!squarish(c)) continue;
      const double cs = (c.w() + c.h()) / 2.0;
      if (std::abs(c.cx() - x) <= side * 0.35 && std::abs(c.cy() - y) <= side * 0.35 && cs > side * 0.6 &&
          cs < side * 1.4)
        return true;
    }
    return false;
  };
  std::vector<Mark> marks;
  for (const Component& start : parts) {
    if (!squarish(start)) continue;
    const double l = (start.w() + start.h()) / 2.0;
    if (l < 6) continue;
    const double dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
    for (int d = 0; d < 4; ++d) {
      // The stop square: half the start square's size, on the line, about 8 L away. Its distance
      // gives the pitch of the bits (measured, not taken from L, whose error would grow with j).
      double stop = 0;
      for (const Component& c : parts) {
        const double cs = (c.w() + c.h()) / 2.0;
        if (!squarish(c) || cs < l * 0.3 || cs > l * 0.75) continue;
        const double along = (c.cx() - start.cx()) * dx[d] + (c.cy() - start.cy()) * dy[d];
        const double across = (c.cx() - start.cx()) * dy[d] - (c.cy() - start.cy()) * dx[d];
        if (std::abs(across) <= l * 0.3 && along >= 6.5 * l && along <= 9.5 * l) stop = std::max(stop, along);
      }
      if (stop == 0) continue;
      const double up_x = dy[d], up_y = -dx[d];
      if (!square_at(start.cx() + up_x * 1.25 * l, start.cy() + up_y * 1.25 * l, l / 2)) continue;
      const double pitch = stop / (kMarkBits + 2);
      Mark m;
      m.x = start.cx() * f;
      m.y = start.cy() * f;
      m.dir = static_cast<Dir>(d);
      for (int j = 0; j < kMarkBits; ++j)
        if (square_at(start.cx() + dx[d] * (j + 2) * pitch, start.cy() + dy[d] * (j + 2) * pitch, pitch / 2))
          m.number |= 1 << j;
      marks.push_back(m);
    }
  }
  return marks;
}

struct Stream {
  nx::StreamSummary summary;
  std::vector<Side> sides;
};

Stream read_stream(const std::string& bytes, std::optional<nx::AesKeyMaterial> key) {
  nx::StreamReaderOptions options;
  options.key = key;
  Stream out;
  nx::StreamReader reader(options, [&](const nx::DecodedPage& page) {
    Side s;
    s.record = page.summary.number;
    s.paper = page.summary.header.paperCode;
    s.width = page.width;
    s.height = page.height;
    s.marks = read_marks(page, page.summary.resolution.value_or(600));
    out.sides.push_back(std::move(s));
  });
  reader.feed(bytes);
  reader.finish();
  out.summary = reader.summary();
  return out;
}

// ---- what a row expects ----

enum class Duplex { None, Unit, Manual, Booklet };

struct Row {
  const char* name;
  const char* printer;  // "nxprint" (built-in), "duplex", "secure", "secure-usb"
  int nup = 1;
  Duplex duplex = Duplex::None;
  int copies = 1;
  bool collate = false;
  bool reverse = false;
  int dpi = 600;
  const char* paper = nullptr;  // dmFormName, or each page's own paper
};

// Printers of the row table: the profile each is installed from and whether its pages are encrypted.
struct PrinterSetup {
  const char* name;
  std::vector<std::string> add;  // arguments after "printer add NAME"
  bool encrypted;
  bool makes_copies;  // the printer collates copies itself (FEATURE 3): one copy in the stream
};

constexpr const char* kKey = "0123456789abcdef";
constexpr const char* kIv = "ABCDEFGHIJKLMNOP";

const std::vector<PrinterSetup>& printers() {
  static const std::vector<PrinterSetup> list = {
      {"duplex",
       {"--port", "USB001", "--profile", "usb-duplex", "--set", "dword:UsbVendorId=0x1234", "--set",
        "dword:UsbProductId=0x5678"},
       false,
       true},
      {"secure",
       {"--port", "NUL:", "--profile", "network", "--set", std::string("sz:AESKey=") + kKey, "--set",
        std::string("sz:AESIV=") + kIv},
       true,
       false},
      {"secure-usb",
       {"--port", "USB002", "--profile", "network", "--set", std::string("sz:AESKey=") + kKey, "--set",
        std::string("sz:AESIV=") + kIv, "--set", "dword:UsbVendorId=0x1234", "--set",
        "dword:UsbProductId=0x5678"},
       true,
       false},
  };
  return list;
}

// The printer's own paper numbers (the low byte of its paper list entries) of the paper codes used
// here: A4 and Letter on every model of the table.
int own_paper_number(SHORT code) {
  return code == 9 ? 2 : code == 1 ? 15 : -1;
}
SHORT paper_code(const char* form) {
  return std::string(form) == "A4" ? 9 : 1;
}

// One printed side as the settings say it must be: the logical page (0 = blank) of each cell, and
// the paper code of the sheet.
struct ExpectedSide {
  std::vector<int> cells;
  SHORT paper = 0;
};

std::vector<ExpectedSide> expected_sides(const Row& row, const std::vector<PageShape>& shapes, int copies) {
  const int pages = static_cast<int>(shapes.size());
  const int n = row.duplex == Duplex::Booklet ? 2 : row.nup;
  // The sheet's paper: the chosen one; for N-up and booklets the job's (its first page's); one
  // page per side goes on the paper of that page.
  const SHORT chosen = row.paper != nullptr ? paper_code(row.paper) : 0;
  auto paper_of = [&](int page) {
    if (chosen != 0) return chosen;
    if (n > 1 || page < 1) return shapes[0].paper;
    return shapes[static_cast<std::size_t>(page - 1)].paper;
  };
  std::vector<ExpectedSide> one_copy;
  if (row.duplex == Duplex::Booklet) {
    // A folded booklet: the pages padded to a multiple of four; sheet k carries on its front the
    // last unprinted page on the left and the first on the right, on its back the next pair the
    // other way round.
    const int total = (pages + 3) / 4 * 4;
    auto page = [&](int p) { return p <= pages ? p : 0; };
    for (int k = 0; k < total / 4; ++k) {
      one_copy.push_back({{page(total - 2 * k), page(2 * k + 1)}, paper_of(1)});
      one_copy.push_back({{page(2 * k + 2), page(total - 2 * k - 1)}, paper_of(1)});
    }
  } else {
    for (int first = 1; first <= pages; first += n) {
      ExpectedSide e;
      for (int c = 0; c < n; ++c) e.cells.push_back(first + c <= pages ? first + c : 0);
      e.paper = paper_of(first);
      // Two-sided, one page per side, each page on its own paper: a new paper begins a new sheet,
      // the last side of the old one left blank.
      if (row.duplex != Duplex::None && n == 1 && one_copy.size() % 2 == 1 &&
          one_copy.back().paper != e.paper)
        one_copy.push_back({{0}, one_copy.back().paper});
      one_copy.push_back(e);
    }
    if (row.duplex != Duplex::None && one_copy.size() % 2 == 1)
      one_copy.push_back({std::vector<int>(static_cast<std::size_t>(n), 0), one_copy.back().paper});
  }
  if (row.duplex == Duplex::Manual) {
    // By hand: the backs go out first, all of them, then the fronts, for the turned stack.
    std::vector<ExpectedSide> fronts, backs;
    for (std::size_t s = 0; s < one_copy.size(); ++s) (s % 2 == 0 ? fronts : backs).push_back(one_copy[s]);
    one_copy = backs;
    one_copy.insert(one_copy.end(), fronts.begin(), fronts.end());
  } else if (row.duplex != Duplex::None) {
    // The duplex unit takes each sheet's back first.
    for (std::size_t s = 0; s + 1 < one_copy.size(); s += 2) std::swap(one_copy[s], one_copy[s + 1]);
  }
  // In reverse order the whole sequence turns round.
  if (row.reverse) std::reverse(one_copy.begin(), one_copy.end());
  std::vector<ExpectedSide> all;
  for (int c = 0; c < copies; ++c) all.insert(all.end(), one_copy.begin(), one_copy.end());
  return all;
}

// Cells of a side seen the right way up: the grid of the sheet and the cell of a mark at (x, y).
int cell_of(const Side& side, const Mark& m, Dir sheet_dir, int n) {
  double x = m.x, y = m.y, w = side.width, h = side.height;
  switch (sheet_dir) {
    case Dir::Right:
      break;
    case Dir::Left:
      x = w - x, y = h - y;
      break;
    case Dir::Down:  // the sheet's right points down: its top lies at the image's right side
      x = m.y, y = w - m.x, std::swap(w, h);
      break;
    case Dir::Up:
      x = h - m.y, y = m.x, std::swap(w, h);
      break;
  }
  int cols = 1, rows = 1;
  if (n == 2) {
    (w > h ? cols : rows) = 2;
  } else if (n > 2) {
    cols = rows = n == 4 ? 2 : n == 9 ? 3 : 4;
  }
  const int col = std::clamp(static_cast<int>(x * cols / w), 0, cols - 1);
  const int row = std::clamp(static_cast<int>(y * rows / h), 0, rows - 1);
  return row * cols + col;
}

// The direction of the sheet from one of its marks: a page of the other orientation than the
// job's first page is turned counter-clockwise into its cell, so its right points a quarter turn
// further.
Dir sheet_direction(const Mark& m, bool turned) {
  if (!turned) return m.dir;
  return static_cast<Dir>((static_cast<int>(m.dir) + 1) % 4);
}

std::string describe(const std::vector<int>& cells) {
  std::string s = "[";
  for (std::size_t i = 0; i < cells.size(); ++i) s += (i ? " " : "") + std::to_string(cells[i]);
  return s + "]";
}

// ---- the table ----

const Row kRows[] = {
    {"plain_own_papers", "nxprint"},
    {"two_up_own_papers", "nxprint", 2},
    {"four_up_a4", "nxprint", 4, Duplex::None, 1, false, false, 600, "A4"},
    {"nine_up_letter_reverse", "nxprint", 9, Duplex::None, 1, false, true, 600, "Letter"},
    {"sixteen_up_copies_collated", "nxprint", 16, Duplex::None, 2, true, false, 600, "A4"},
    {"two_up_copies_uncollated_1200", "nxprint", 2, Duplex::None, 2, false, false, 1200, "Letter"},
    {"duplex_one_up", "duplex", 1, Duplex::Unit},
    {"duplex_two_up", "duplex", 2, Duplex::Unit},
    {"duplex_four_up_collated_reverse", "duplex", 4, Duplex::Unit, 2, true, true, 600, "Letter"},
    {"duplex_sixteen_up_uncollated_1200", "duplex", 16, Duplex::Unit, 2, false, false, 1200, "A4"},
    {"manual_nine_up", "duplex", 9, Duplex::Manual, 1, false, false, 600, "A4"},
    {"manual_one_up_reverse", "duplex", 1, Duplex::Manual, 1, false, true},
    {"manual_two_up_collated", "duplex", 2, Duplex::Manual, 2, true, false, 600, "Letter"},
    {"booklet", "duplex", 1, Duplex::Booklet},
    {"booklet_collated_1200", "duplex", 1, Duplex::Booklet, 2, true, false, 1200, "A4"},
    {"secure_one_up", "secure", 1},
    {"secure_two_up_reverse_a4", "secure", 2, Duplex::None, 1, false, true, 600, "A4"},
    {"secure_four_up_collated_1200", "secure", 4, Duplex::None, 2, true, false, 1200, "Letter"},
    {"secure_sixteen_up_collated_reverse", "secure", 16, Duplex::None, 3, true, true},
    {"secure_manual_two_up", "secure-usb", 2, Duplex::Manual, 1, false, false, 600, "A4"},
};

bool quick_rows_only() {
  const char* v = std::getenv("NXPRINT_MATRIX_ROWS");
  return v != nullptr && std::string(v) == "quick";
}
bool is_quick_row(const Row& r) {
  const std::string name = r.name;
  return name == "two_up_own_papers" || name == "duplex_two_up" || name == "secure_two_up_reverse_a4" ||
         name == "manual_nine_up" || name == "booklet";
}

class PrintMatrix : public nxtest::RootTest, public ::testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(nxtest::nxprint_program()));
    if (quick_rows_only() && !is_quick_row(GetParam())) GTEST_SKIP() << "NXPRINT_MATRIX_ROWS=quick";
    work_ = root() / "work";
    fs::create_directories(work_);
    std::ofstream(work_ / "mixed.pdf", std::ios::binary) << document(kPages);
  }
  nxtest::Outcome run(std::vector<std::string> args) {
    return nxtest::run_nxprint(std::move(args), work_, root());
  }
  fs::path work_;
};

TEST_P(PrintMatrix, EveryPageInItsCellOnTheChosenPaper) {
  const Row& row = GetParam();
  const PrinterSetup* setup = nullptr;
  for (const PrinterSetup& p : printers())
    if (row.printer == std::string(p.name)) setup = &p;
  std::vector<std::string> args{"print", "mixed.pdf", "-q", "-o", "job.prn"};
  if (setup != nullptr) {
    std::vector<std::string> add{"printer", "add", setup->name};
    add.insert(add.end(), setup->add.begin(), setup->add.end());
    const nxtest::Outcome added = run(add);
    ASSERT_EQ(added.exit_code, 0) << added.err;
    args.insert(args.end(), {"-P", setup->name});
  }
  auto set = [&](const std::string& field, const std::string& value) {
    args.insert(args.end(), {"--set", field + "=" + value});
  };
  if (row.nup > 1) set("NUP", std::to_string(row.nup));
  if (row.duplex != Duplex::None) set("dmDuplex", "2");
  if (row.duplex == Duplex::Manual) {
    set("DuplexEx", "170");
    args.push_back("--manual-duplex-continue");
  }
  if (row.duplex == Duplex::Booklet) set("DuplexEx", "173");
  if (row.copies > 1) set("dmCopies", std::to_string(row.copies));
  if (row.collate) set("dmCollate", "1");
  if (row.reverse) set("ReverseOrder", "1");
  if (row.dpi != 600) set("dmPrintQuality", std::to_string(row.dpi));
  if (row.paper != nullptr) set("dmFormName", row.paper);

  const nxtest::Outcome printed = run(args);
  ASSERT_EQ(printed.exit_code, 0) << printed.err;
  std::optional<nx::AesKeyMaterial> key;
  if (setup != nullptr && setup->encrypted) {
    nx::AesKeyMaterial k;
    std::copy_n(kKey, 16, k.key.begin());
    std::copy_n(kIv, 16, k.iv.begin());
    key = k;
  }
  const Stream stream = read_stream(nxtest::read_file(work_ / "job.prn"), key);
  // The trailer's page total counts sheets of N-up logical pages: for a booklet (whose pages are
  // imposed at the end) and for the passes of a job turned by hand (PJL jobs of their own, each
  // trailer counting the whole job) it is not the number of records in the PJL job, and the
  // reader's total check says so. That total is the trailer's business, not a lost page: the pages
  // themselves are counted below.
  std::size_t errors = stream.summary.errors;
  if (row.duplex == Duplex::Manual || row.duplex == Duplex::Booklet)
    for (const nx::StreamMessage& m : stream.summary.messages)
      if (m.severity == nx::Severity::Error && m.text.find("the trailer counts") != std::string::npos)
        --errors;
  ASSERT_EQ(errors, 0u) << nx::stream_summary_json(stream.summary);
  ASSERT_FALSE(stream.sides.empty()) << "a job without pages";
  for (const nx::PjlJobSummary& job : stream.summary.jobs) EXPECT_EQ(job.encrypted, key.has_value());

  const int pages = static_cast<int>(kPages.size());
  // Collated copies are made by the driver, or by a printer that collates them itself from the
  // one copy the job then holds and the count in its header. (Copies without collation are the
  // printer's business: the job holds one.)
  const bool printer_copies = setup == nullptr || setup->makes_copies;  // the built-in model collates too
  const int copies = row.collate && !printer_copies ? row.copies : 1;
  if (row.collate && printer_copies && row.copies > 1) {
    for (const nx::PjlJobSummary& job : stream.summary.jobs) {
      const auto qty = std::find_if(job.settings.begin(), job.settings.end(),
                                    [](const auto& s) { return s.first == "QTY"; });
      ASSERT_NE(qty, job.settings.end()) << row.name << ": no copy count for the printer";
      EXPECT_EQ(qty->second, std::to_string(row.copies)) << row.name;
    }
  }
  const std::vector<ExpectedSide> expected = expected_sides(row, kPages, copies);
  const int n = row.duplex == Duplex::Booklet ? 2 : row.nup;
  const bool first_landscape = kPages[0].width > kPages[0].height;
  auto turned = [&](int page) {
    if (n == 1 || page < 1) return false;
    const PageShape& s = kPages[static_cast<std::size_t>(page - 1)];
    const bool booklet_turn = row.duplex == Duplex::Booklet && s.width > s.height;
    return booklet_turn || (row.duplex != Duplex::Booklet && (s.width > s.height) != first_landscape);
  };

  // Side by side: the pages in their cells, and the paper.
  std::vector<std::vector<int>> got;
  for (const Side& side : stream.sides) {
    std::vector<int> cells(static_cast<std::size_t>(n), 0);
    std::optional<Dir> dir;
    for (const Mark& m : side.marks)
      if (m.number >= 1 && m.number <= pages) dir = sheet_direction(m, turned(m.number));
    for (const Mark& m : side.marks) {
      if (m.number < 1 || m.number > pages || !dir) {
        ADD_FAILURE() << row.name << ": side " << side.record << " has a mark of page " << m.number;
        continue;
      }
      int& cell = cells[static_cast<std::size_t>(cell_of(side, m, *dir, n))];
      EXPECT_EQ(cell, 0) << row.name << ": two pages in one cell of side " << side.record;
      cell = m.number;
    }
    got.push_back(cells);
  }
  std::string want_text, got_text;
  for (const ExpectedSide& e : expected) want_text += describe(e.cells);
  for (const auto& g : got) got_text += describe(g);
  EXPECT_EQ(got_text, want_text) << row.name;

  // Every page as often as the copies in the stream say; the paper of each side.
  std::map<int, int> seen;
  for (const auto& g : got)
    for (int p : g) ++seen[p];
  for (int p = 1; p <= pages; ++p) EXPECT_EQ(seen[p], copies) << row.name << ": page " << p;
  for (std::size_t i = 0; i < stream.sides.size() && i < expected.size(); ++i)
    EXPECT_EQ(stream.sides[i].paper, own_paper_number(expected[i].paper)) << row.name << ": side " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(Rows, PrintMatrix, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

// ---- the faults the table was built around, each on its own ----

class PrintFaults : public nxtest::RootTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(nxtest::nxprint_program()));
    work_ = root() / "work";
    fs::create_directories(work_);
  }
  nxtest::Outcome run(std::vector<std::string> args) {
    return nxtest::run_nxprint(std::move(args), work_, root());
  }
  Stream print(const std::vector<PageShape>& shapes, std::vector<std::string> extra,
               std::optional<nx::AesKeyMaterial> key = std::nullopt) {
    std::ofstream(work_ / "doc.pdf", std::ios::binary) << document(shapes);
    std::vector<std::string> args{"print", "doc.pdf", "-q", "-o", "job.prn"};
    args.insert(args.end(), extra.begin(), extra.end());
    const nxtest::Outcome o = run(args);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    return read_stream(nxtest::read_file(work_ / "job.prn"), key);
  }
  static std::vector<int> numbers(const Side& side) {
    std::vector<int> v;
    for (const Mark& m : side.marks) v.push_back(m.number);
    std::sort(v.begin(), v.end());
    return v;
  }
  fs::path work_;
};

// A page of the other orientation between two pages of a sheet: every page still lands, the
// landscape one turned into its cell, and no sheet is cut short by blank cells.
TEST_F(PrintFaults, TwoUpKeepsEveryPageAcrossAnOrientationChange) {
  const Stream s = print({kA4, kA4Landscape, kA4, kA4}, {"--set", "NUP=2"});
  ASSERT_EQ(s.sides.size(), 2u) << nx::stream_summary_json(s.summary);
  EXPECT_EQ(numbers(s.sides[0]), (std::vector<int>{1, 2}));
  EXPECT_EQ(numbers(s.sides[1]), (std::vector<int>{3, 4}));
}

// A paper change between the pages of a sheet (two documents, or a document of mixed sizes).
TEST_F(PrintFaults, TwoUpKeepsEveryPageAcrossAPaperChange) {
  const Stream s = print({kA4, kLetter, kLetter, kA4}, {"--set", "NUP=2"});
  ASSERT_EQ(s.sides.size(), 2u) << nx::stream_summary_json(s.summary);
  EXPECT_EQ(numbers(s.sides[0]), (std::vector<int>{1, 2}));
  EXPECT_EQ(numbers(s.sides[1]), (std::vector<int>{3, 4}));
  for (const Side& side : s.sides) EXPECT_EQ(side.paper, own_paper_number(9));  // the first page's A4
}

// The paper the user chose is the N-up sheet's paper.
TEST_F(PrintFaults, NupSheetsAreOnTheChosenPaper) {
  for (const char* form : {"A4", "Letter", "A5", "Legal"}) {
    const Stream s = print({kLetter, kLetter, kLetter, kLetter},
                           {"--set", "NUP=4", "--set", std::string("dmFormName=") + form});
    ASSERT_EQ(s.sides.size(), 1u) << form;
    const int want = std::string(form) == "A4"       ? 2
                     : std::string(form) == "Letter" ? 15
                     : std::string(form) == "A5"     ? 3
                                                     : 16;
    EXPECT_EQ(s.sides[0].paper, want) << form;
    EXPECT_EQ(numbers(s.sides[0]), (std::vector<int>{1, 2, 3, 4})) << form;
  }
}

// A printer that takes only encrypted pages, installed from its profile (texts zero-filled to
// their stored size): its jobs carry their pages, and one whose key cannot be read is refused.
TEST_F(PrintFaults, EncryptingPrinterGetsItsPagesOrNoJob) {
  ASSERT_EQ(run({"printer", "add", "net", "--port", "NUL:", "--profile", "network", "--set",
                 std::string("sz:AESKey=") + kKey, "--set", std::string("sz:AESIV=") + kIv})
                .exit_code,
            0);
  nx::AesKeyMaterial k;
  std::copy_n(kKey, 16, k.key.begin());
  std::copy_n(kIv, 16, k.iv.begin());
  const Stream s = print({kLetter, kLetter}, {"-P", "net"}, k);
  EXPECT_EQ(s.summary.errors, 0u) << nx::stream_summary_json(s.summary);
  ASSERT_EQ(s.sides.size(), 2u) << nx::stream_summary_json(s.summary);
  EXPECT_EQ(numbers(s.sides[1]), std::vector<int>{2});

  // The decoder reads the key from the same printer data.
  const nxtest::Outcome decoded = run({"decode", "job.prn", "-P", "net", "-o", "pages"});
  EXPECT_EQ(decoded.exit_code, 0) << decoded.err;

  // A key made unreadable behind the program's back: no job at all, and a message naming it.
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinter(u"net", &h, nullptr));
  const std::u16string long_key = u"0123456789abcdefXYZ";
  ASSERT_EQ(SetPrinterData(h, u"AESKey", REG_SZ, reinterpret_cast<const BYTE*>(long_key.c_str()),
                           static_cast<DWORD>((long_key.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  ClosePrinter(h);
  fs::remove(work_ / "job.prn");
  const nxtest::Outcome refused = run({"print", "doc.pdf", "-q", "-P", "net", "-o", "job.prn"});
  EXPECT_EQ(refused.exit_code, 3) << refused.err;
  EXPECT_NE(refused.err.find("\"AESKey\""), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("has 19 characters"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(work_ / "job.prn") && fs::file_size(work_ / "job.prn") > 0);
}

}  // namespace
