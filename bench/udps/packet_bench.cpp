// Throughput of the packet unit: answers checked and decoded, and
// authentication codes computed, per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "packet.h"

namespace {

using namespace vel::udps;

// Fills the first kCodedSize bytes with i*7+3 (wrapping in uint8_t: 3, 10, 17, …), then sets byte
// 23 to the type. It writes the authentication code for those bytes right after them and appends
// the extension.
std::vector<uint8_t> coded_answer(uint8_t type_byte, std::initializer_list<uint8_t> extension) {
  std::vector<uint8_t> d(kBlockSize, 0);
  for (size_t i = 0; i < kCodedSize; ++i) d[i] = uint8_t(i * 7 + 3);
  d[23] = type_byte;
  const auto code =
      auth_code(std::span<const uint8_t, kCodedSize>(d.data(), kCodedSize), default_search_key());
  std::copy(code.begin(), code.end(), d.begin() + kCodedSize);
  d.insert(d.end(), extension);
  return d;
}

void check_and_decode(benchmark::State& state, const std::vector<uint8_t>& answer) {
  const veludps_tea_key key = default_search_key();
  veludps_module m;
  std::array<uint8_t, 6> raw_mac;
  for (auto _ : state) {
    // Decodes only when the check passes. DoNotOptimize on m keeps the decode from being dropped,
    // and each item is one answer.
    if (answer_valid(answer, key)) decode_answer(answer, m, raw_mac);
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(state.iterations());
}

// An answer with no extension bytes.
void BM_CheckAndDecodeTableType(benchmark::State& state) { check_and_decode(state, coded_answer(0x3A, {})); }
BENCHMARK(BM_CheckAndDecodeTableType);

void BM_CheckAndDecodeExtended(benchmark::State& state) {
  check_and_decode(state, coded_answer(0xFB, {1, 1, 0x7F, 2,   8,   'B', 'o', 'i', 'l', 'e',  'r',  ' ', '1',
                                              3, 5, 'P',  'r', 'o', 'x', 'y', 5,   2,   0x1F, 0x90, 0xFF}));
}
BENCHMARK(BM_CheckAndDecodeExtended);

void BM_RejectBadCode(benchmark::State& state) {
  auto answer = coded_answer(0x3A, {});
  // Flips one bit in byte 47 after the code was computed, so every iteration times answer_valid on
  // an answer that no longer matches its code.
  answer[47] ^= 1;
  const veludps_tea_key key = default_search_key();
  for (auto _ : state) benchmark::DoNotOptimize(answer_valid(answer, key));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RejectBadCode);

void BM_AuthCode(benchmark::State& state) {
  // An all-zero block to start; the chaining below changes byte 0 on each call.
  std::array<uint8_t, kCodedSize> block{};
  const veludps_tea_key key = default_search_key();
  for (auto _ : state) {
    auto code = auth_code(block, key);
    block[0] = code[0];  // chain the blocks so no call can be skipped
    benchmark::DoNotOptimize(code);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AuthCode);

}  // namespace
