// CoreStorage against raw sqlite3 prepared statements: 100k rows inserted (one
// transaction each side, so neither pays a commit per row) and read back.
// The insert pair starts from rows made before the clock runs, each side in its own
// input shape (dictionaries for CoreStorage, plain structs for the raw loop), so the
// timed loop is the insert alone on both sides. Both sides open their connection as
// CoreStorage does, without SQLite's per-connection mutex (one thread uses it).
//
// The read-all pair reads every row of "select * from msg". Per row, CoreStorage makes
// what its API returns: a dictionary (one allocation holding its four entries, the
// column-name keys shared by all rows), the two texts checked as UTF-8 (a text that
// is not reads as null) and made in blocks shared by several rows (the content,
// past the short-string size, takes a buffer of its own), in an array. The raw loop
// copies the row into an 80-byte struct (two std::string, the content's buffer on
// the heap) in a vector, without a UTF-8 check. Each side reads everything once
// before the clock runs, so neither is timed on memory the other one left behind
// (run alone, the raw side's first reads take fresh pages; after CoreStorage's
// reads, the pages CoreStorage gave back).
//
// Figures (release, two cores of an 8-core VM, the build before and after alternating,
// medians of 7 repetitions of 3 reads: --benchmark_repetitions=7): read-all 49.3 and
// 49.6 ms against 27.7 and 28.7 ms raw (1.78x, 1.73x) with row stores from slabs of 16
// and texts from blocks of 28; 41.6 and 40.2 ms against 27.6 and 27.3 ms (1.51x,
// 1.47x) with slabs of 128 and blocks of 252. Inserts 1.39x and 1.47x before, 1.38x
// and 1.38x after (nothing on their path changed). Single runs of three reads move
// far more: the raw read alone goes from about 17 to 31 ms from run to run on that
// machine, and the ratio with it (1.2-2.6x before, 1.3-2.0x after).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/storage/CoreStorage.h"

namespace {

constexpr int kRows = 100000;

sqlite3* openRaw(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  return db;
}

std::string freshPath(const char* name) {
  auto p = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove(p);
  return p.string();
}

os::Dictionary rowFor(int i) {
  return os::Dictionary{{"msgId", i}, {"fromUid", "10001"}, {"content", "一条消息 " + std::to_string(i)}, {"time", 1700000000.5 + i}};
}

struct RawRow {
  std::int64_t msgId;
  std::string fromUid, content;
  double time;
};

RawRow rawRowFor(int i) { return {i, "10001", "一条消息 " + std::to_string(i), 1700000000.5 + i}; }

void CoreStorageInsert(benchmark::State& state) {
  std::vector<os::Dictionary> rows;
  for (int i = 0; i < kRows; ++i) rows.push_back(rowFor(i));
  for (auto _ : state) {
    state.PauseTiming();
    auto path = freshPath("pexora-bench-core.db");
    auto s = std::make_shared<CoreStorage>();
    s->openDataBase(path);
    s->createDataTable_fromDemoData("msg", rowFor(0));
    state.ResumeTiming();
    s->connection()->beginTransaction();
    for (const auto& row : rows) s->insertDataWithTable_columnData("msg", row);
    s->connection()->commit();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void RawSqliteInsert(benchmark::State& state) {
  std::vector<RawRow> rows;
  for (int i = 0; i < kRows; ++i) rows.push_back(rawRowFor(i));
  for (auto _ : state) {
    state.PauseTiming();
    auto path = freshPath("pexora-bench-raw.db");
    sqlite3* db = openRaw(path);
    sqlite3_exec(db, "create table msg (msgId numeric, fromUid text, content text, time numeric)", nullptr, nullptr, nullptr);
    state.ResumeTiming();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "insert into msg (msgId, fromUid, content, time) values(?, ?, ?, ?)", -1, &st, nullptr);
    for (const auto& row : rows) {
      sqlite3_bind_int64(st, 1, row.msgId);
      sqlite3_bind_text(st, 2, row.fromUid.c_str(), static_cast<int>(row.fromUid.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 3, row.content.c_str(), static_cast<int>(row.content.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(st, 4, row.time);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void CoreStorageQueryAll(benchmark::State& state) {
  auto path = freshPath("pexora-bench-core-q.db");
  auto s = std::make_shared<CoreStorage>();
  s->openDataBase(path);
  s->createDataTable_fromDemoData("msg", rowFor(0));
  s->connection()->beginTransaction();
  for (int i = 0; i < kRows; ++i) s->insertDataWithTable_columnData("msg", rowFor(i));
  s->connection()->commit();
  benchmark::DoNotOptimize(s->queryAllDataFromTable("msg"));  // the untimed first read
  for (auto _ : state) {
    os::Value rows = s->queryAllDataFromTable("msg");
    if (rows.array().size() != kRows) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void RawSqliteQueryAll(benchmark::State& state) {
  auto path = freshPath("pexora-bench-raw-q.db");
  {
    auto s = std::make_shared<CoreStorage>();
    s->openDataBase(path);
    s->createDataTable_fromDemoData("msg", rowFor(0));
    s->connection()->beginTransaction();
    for (int i = 0; i < kRows; ++i) s->insertDataWithTable_columnData("msg", rowFor(i));
    s->connection()->commit();
  }
  sqlite3* db = openRaw(path);
  auto readAll = [db] {
    std::vector<RawRow> rows;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select * from msg", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      rows.push_back({sqlite3_column_int64(st, 0), reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                      reinterpret_cast<const char*>(sqlite3_column_text(st, 2)), sqlite3_column_double(st, 3)});
    }
    sqlite3_finalize(st);
    return rows;
  };
  benchmark::DoNotOptimize(readAll());  // the untimed first read
  for (auto _ : state) {
    std::vector<RawRow> rows = readAll();
    if (rows.size() != kRows) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(rows);
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

BENCHMARK(CoreStorageInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RawSqliteInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CoreStorageQueryAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RawSqliteQueryAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
