// Compiler throughput: generates valid sources of about 10,000, 100,000 and 300,000
// lines (SUBs and FUNCTIONs with declarations, IF/ELSE, loops, string and numeric
// expressions, PRINT) and prints lines per second for compiling each, the same work as
// "MAKE prog.bas FOR NULL" up to the image. With "--write DIR" it only writes the
// sources as DIR/GEN10K.BAS and so on, for timing twbas32 -C from outside. With
// "--store-hash" it compiles each size once and prints a hash of the whole store and
// how far up it was used: the shell runs the program in that store, so a faster
// compiler must leave it unchanged.
//
// Usage: bench_compile [--write DIR] [--store-hash] [lines...]
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/lexer/keywords.h"
#include "compiler/parser/driver.h"
#include "vm/error.h"
#include "vm/memory.h"

namespace {
// One procedure of ten to twenty lines, varied by its number so the symbol tables,
// constants and labels grow with the source.
void add_procedure(std::string& out, int n, int& lines) {
  const std::string id = std::to_string(n);
  auto line = [&](const std::string& text) {
    out += text;
    out += '\n';
    ++lines;
  };
  switch (n % 3) {
    case 0:
      line("SUB Work" + id + " (count AS INTEGER, label$)");
      line("  DIM values" + id + "(20) AS LONG, total AS DOUBLE, i AS INTEGER");
      line("  total = " + std::to_string(n % 97) + ".5");
      line("  FOR i = 0 TO 20");
      line("    values" + id + "(i) = i * " + std::to_string(n % 13 + 1) + " + count");
      line("    total = total + values" + id + "(i) / 3");
      line("  NEXT i");
      line("  IF total > " + std::to_string(n) + " THEN");
      line("    PRINT label$; \" big \"; total");
      line("  ELSE");
      line("    PRINT UCASE$(LEFT$(label$, 3)); STR$(total)");
      line("  END IF");
      line("END SUB");
      break;
    case 1:
      line("FUNCTION Name" + id + "$ (first$, n AS LONG)");
      line("  DIM text$, k AS LONG");
      line("  text$ = first$ + \"-" + id + "\"");
      line("  k = 0");
      line("  DO WHILE k < n AND LEN(text$) < 200");
      line("    text$ = text$ + MID$(\"abcdefghij\", (k MOD 10) + 1, 1)");
      line("    k = k + 1");
      line("  LOOP");
      line("  SELECT CASE n MOD 4");
      line("    CASE 0: text$ = LCASE$(text$)");
      line("    CASE 1, 2: text$ = RTRIM$(text$) + CHR$(65 + n MOD 26)");
      line("    CASE ELSE: text$ = STRING$(3, \"x\") + text$");
      line("  END SELECT");
      line("  Name" + id + "$ = text$ + STR$(INSTR(text$, \"c\"))");
      line("END FUNCTION");
      break;
    default:
      line("FUNCTION Calc" + id + "# (a AS DOUBLE, b AS DOUBLE)");
      line("  DIM r AS DOUBLE, j AS INTEGER");
      line("  r = a * " + std::to_string(n % 7 + 1) + " - b / 2 + SQR(ABS(a))");
      line("  FOR j = 1 TO " + std::to_string(n % 9 + 2) + " STEP 2");
      line("    IF j MOD 3 = 0 THEN r = r + j ELSE r = r - INT(j / 2)");
      line("  NEXT j");
      line("  WHILE r > 1000");
      line("    r = r / 10");
      line("  WEND");
      line("  Calc" + id + "# = r + LEN(STR$(r))");
      line("END FUNCTION");
      break;
  }
}

// The declarations, a main program calling every procedure once, then the procedures.
std::string generate(int wanted, int& lines) {
  std::string declarations, body, main;
  lines = 0;
  int count = 0;
  while (lines < wanted) {
    add_procedure(body, count, lines);
    const std::string id = std::to_string(count);
    switch (count % 3) {
      case 0:
        declarations += "DECLARE SUB Work" + id + " (count AS INTEGER, label$)\n";
        main += "Work" + id + " " + std::to_string(count % 50) + ", \"w" + id + "\"\n";
        break;
      case 1:
        declarations += "DECLARE FUNCTION Name" + id + "$ (first$, n AS LONG)\n";
        main += "PRINT Name" + id + "$(\"n\", " + std::to_string(count % 30) + ")\n";
        break;
      default:
        declarations += "DECLARE FUNCTION Calc" + id + "# (a AS DOUBLE, b AS DOUBLE)\n";
        main += "PRINT Calc" + id + "#(" + std::to_string(count) + ", 2.5)\n";
        break;
    }
    lines += 2;
    ++count;
  }
  ++lines;
  return declarations + main + "END\n" + body;
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The best wall and processor times of three compiles (the machine may be shared:
// processor time shows the work when others take turns on it).
bool compile_seconds(const std::string& path, double& wall, double& cpu) {
  build_keyword_table();
  wall = cpu = 1e9;
  for (int run = 0; run < 3; ++run) {
    memory_init();
    clear_all_errors();
    const double cpu_start = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    compile_program(path, false);
    const auto stop = std::chrono::steady_clock::now();
    const double cpu_stop = cpu_seconds();
    if (error_pending()) {
      // A source too big for the store ends in error 1003; the sizes after it still run.
      std::printf("%s: compile error %d\n", path.c_str(), current_error_number(false));
      return false;
    }
    wall = std::min(wall, std::chrono::duration<double>(stop - start).count());
    cpu = std::min(cpu, cpu_stop - cpu_start);
  }
  return true;
}

// Where the last free block starts: the store below it is what the compile used.
uint32_t store_high_water() {
  uint32_t last = 0;
  for (uint32_t h = heap_free_list_head(); h > last && mem_valid(h, HEAP_HEADER); h = mem_read32(h + 12)) last = h;
  return last;
}

uint64_t store_hash() {
  uint64_t h = 14695981039346656037ull;
  for (uint32_t a = 0; a <= MEMORY_HIGH; ++a) h = (h ^ store[a]) * 1099511628211ull;
  return h;
}

bool write_file(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}
}  // namespace

int main(int argc, char** argv) {
  std::string write_dir;
  bool hash_only = false;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--write" && i + 1 < argc) write_dir = argv[++i];
    else if (arg == "--store-hash") hash_only = true;
    else sizes.push_back(std::atoi(arg.c_str()));
  }
  if (sizes.empty()) sizes = {10000, 100000, 300000};
  // A directory of its own: several runs at once on a shared machine must not take
  // each other's sources away.
  char scratch[] = "/tmp/bench_compile.XXXXXX";
  if (write_dir.empty() && mkdtemp(scratch) == nullptr) {
    std::printf("cannot make a directory in /tmp\n");
    return 1;
  }
  const std::string dir = write_dir.empty() ? scratch : write_dir;
  double first_seconds = 0;
  int first_lines = 0;
  for (int wanted : sizes) {
    int lines = 0;
    const std::string source = generate(wanted, lines);
    const std::string path = dir + "/GEN" + std::to_string(wanted / 1000) + "K.BAS";
    if (!write_file(path, source)) {
      std::printf("cannot write %s\n", path.c_str());
      return 1;
    }
    if (!write_dir.empty()) {
      std::printf("%s: %d lines\n", path.c_str(), lines);
      continue;
    }
    if (hash_only) {
      build_keyword_table();
      memory_init();
      clear_all_errors();
      compile_program(path, false);
      std::remove(path.c_str());
      const int error = error_pending() ? current_error_number(false) : 0;
      clear_all_errors();
      std::printf("%d lines  error %d  store %016llx  used to %u\n", lines, error,
                  static_cast<unsigned long long>(store_hash()), store_high_water());
      continue;
    }
    double wall = 0, cpu = 0;
    const bool compiled = compile_seconds(path, wall, cpu);
    std::remove(path.c_str());
    if (!compiled) continue;
    std::printf("%7d lines  wall %7.3f s %9.0f lines/s  cpu %7.3f s %9.0f lines/s", lines, wall, lines / wall, cpu,
                lines / cpu);
    if (first_lines == 0) {
      first_lines = lines;
      first_seconds = cpu;
    } else {
      std::printf("  cpu %.1fx that of %d lines", cpu / first_seconds, first_lines);
    }
    std::printf("\n");
  }
  if (write_dir.empty()) rmdir(scratch);
  return 0;
}
