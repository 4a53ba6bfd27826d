// concurrency_test.cpp: first calls of all six methods from many threads at
// once, on a freshly loaded module whose cache is still empty.
//
// Sixteen threads wait at a barrier and then call every method, each thread
// starting at a different one, so that first lookups of every host service
// race each other. Every result must equal what one thread alone gets from
// another fresh module for the same input, locks and holds must balance, and
// once the threads are done the cache must answer everything without asking
// the host again. Under ThreadSanitizer (the tsan preset) a data race in the
// module fails the run; elsewhere the test still checks every result.
//
// The host entry cache is also raced on its own, compiled into this test,
// against a host that answers every lookup with a different address.
#include <array>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plugin/host_cache.h"
#include "tests/module_fixture.h"

namespace velktest {
namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 3;
constexpr int kMethods = 6;
constexpr int kInstances = 4; // fresh modules raced, one after another

// What a call returned, in terms that compare across hosts.
struct Result {
  bool null = true;
  std::string bytes;
  std::optional<uint32_t> encoding;
  std::string label;
  std::string encodingName;
  bool operator==(const Result &) const = default;
};

// The input of one thread's call of one method, and its extra argument.
struct Input {
  std::string bytes;
  int64_t lineWrap = 76;
  bool utf8 = false;
};

// Inputs that give each method real work: any bytes for the encoders, text
// close to each decoder's format for the decoders. Each thread has its own.
std::vector<std::vector<Input>> MakeInputs() {
  const char *const kDecoderSets[kMethods] = {
      nullptr, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/\r\n -",
      nullptr, "=0123456789ABCDEFabcxyz \t\r\n.",
      nullptr, "%0123456789ABCDEFabcdefgz+~ "};
  const int64_t kLineWraps[] = {76, 0, 4, -1, 8, 2147483647, 77, 3};
  std::mt19937 random(20240611);
  std::vector<std::vector<Input>> inputs(kThreads, std::vector<Input>(kMethods));
  for (int t = 0; t < kThreads; ++t) {
    for (int m = 0; m < kMethods; ++m) {
      Input &in = inputs[t][m];
      const size_t length = 500 + random() % 1500;
      const std::string set = kDecoderSets[m] == nullptr ? "" : kDecoderSets[m];
      for (size_t i = 0; i < length; ++i)
        in.bytes.push_back(set.empty() ? static_cast<char>(random()) : set[random() % set.size()]);
      in.lineWrap = kLineWraps[t % 8];
      in.utf8 = t % 2 == 1;
    }
  }
  return inputs;
}

class ConcurrencyTest : public ModuleTest {
protected:
  // Reads what a call returned.
  Result Read(Word handle) {
    Result r;
    if (handle == 0)
      return r;
    r.null = false;
    r.bytes = host_->Bytes(handle);
    const ReferenceHost::String *s = host_->Find(handle);
    if (s != nullptr) {
      r.encoding = s->encoding;
      r.label = s->label;
      r.encodingName = host_->EncodingName(s->encodingObject);
    }
    return r;
  }

  // The method function's arguments for an input.
  std::vector<Word> Args(int method, Word data, const Input &in, Word utf8) {
    const refhost::RegisteredMethod &m = host_->Methods()[method];
    std::vector<Word> args{data};
    if (m.parameters.size() > 1)
      args.push_back(AllMethods()[method].extra == Extra::kLineWrap ? static_cast<Word>(in.lineWrap)
                     : in.utf8                                      ? utf8
                                                                    : Word{0});
    return args;
  }
};

TEST_F(ConcurrencyTest, FirstCallsFromSixteenThreadsMatchOneThread) {
  const std::vector<std::vector<Input>> inputs = MakeInputs();

  // One thread alone, on its own fresh module.
  LoadModule();
  const Word utf8Alone = host_->NewEncoding("UTF-8");
  std::vector<std::vector<Result>> alone(kThreads, std::vector<Result>(kMethods));
  for (int t = 0; t < kThreads; ++t) {
    for (int m = 0; m < kMethods; ++m) {
      const Word data = host_->NewString(inputs[t][m].bytes);
      const Word r =
          host_->CallFunction(host_->Methods()[m], Args(m, data, inputs[t][m], utf8Alone));
      alone[t][m] = Read(r);
      ASSERT_FALSE(alone[t][m].null) << AllMethods()[m].name;
    }
  }

  for (int instance = 0; instance < kInstances; ++instance) {
    SCOPED_TRACE("fresh module " + std::to_string(instance));
    ModuleTest::TearDown();
    ModuleTest::SetUp();
    LoadModule();
    host_->logging = false; // the logs would only serialise the threads further
    const Word utf8 = host_->NewEncoding("UTF-8");
    // Every input string exists before the threads start.
    std::vector<std::vector<Word>> data(kThreads, std::vector<Word>(kMethods));
    std::set<Word> owned;
    for (int t = 0; t < kThreads; ++t)
      for (int m = 0; m < kMethods; ++m)
        owned.insert(data[t][m] = host_->NewString(inputs[t][m].bytes));

    std::vector<std::vector<Word>> returned(kThreads);
    std::vector<std::vector<Result>> results(kThreads);
    std::atomic<int> arrived{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::vector<std::vector<Word>> args(kMethods);
        for (int m = 0; m < kMethods; ++m)
          args[m] = Args(m, data[t][m], inputs[t][m], utf8);
        arrived.fetch_add(1);
        while (arrived.load() < kThreads)
          std::this_thread::yield();
        for (int round = 0; round < kRounds; ++round) {
          for (int k = 0; k < kMethods; ++k) {
            const int m = (t + k) % kMethods;
            const Word r = host_->CallFunction(host_->Methods()[m], args[m]);
            returned[t].push_back(r);
            results[t].push_back(Read(r));
          }
        }
      });
    }
    for (std::thread &thread : threads)
      thread.join();

    for (int t = 0; t < kThreads; ++t) {
      for (size_t i = 0; i < results[t].size(); ++i) {
        const int m = (t + static_cast<int>(i % kMethods)) % kMethods;
        EXPECT_EQ(results[t][i], alone[t][m])
            << AllMethods()[m].name << ", thread " << t << ", call " << i;
        owned.insert(returned[t][i]);
      }
    }
    EXPECT_TRUE(host_->Problems(owned).empty()) << testing::PrintToString(host_->Problems(owned));

    // Every service is in the cache now: one more call of each asks nothing.
    host_->logging = true;
    host_->ClearLogs();
    for (int m = 0; m < kMethods; ++m)
      owned.insert(
          host_->CallFunction(host_->Methods()[m], Args(m, data[0][m], inputs[0][m], utf8)));
    EXPECT_TRUE(host_->lookups.empty()) << testing::PrintToString(host_->lookups);
    if (HasFailure())
      return;
  }
}

// A host that answers one name with a new address at every lookup, as a host
// that makes a fresh thunk per lookup does: the resolver hands out the next
// of kThunks addresses, and so does each of the VELKLoadGlobalMethod
// functions that it yields, which are all callable.
namespace fresh_thunks {

constexpr int kThunks = 4096;
char gThunks[kThunks];
std::atomic<int> gNext{0};

void *NextThunk() {
  // A pause before answering widens the window in which first calls race.
  for (int i = 0; i < 4; ++i)
    std::this_thread::yield();
  return &gThunks[gNext.fetch_add(1) % kThunks];
}

template <int kIndex> void *LoadGlobalMethod(VELKObject, const char *) {
  return NextThunk();
}

template <int... kIndex>
constexpr std::array<VELKLoadGlobalMethodFn, sizeof...(kIndex)>
MakeLoaders(std::integer_sequence<int, kIndex...>) {
  return {LoadGlobalMethod<kIndex>...};
}

// Sixteen distinct VELKLoadGlobalMethod functions, handed out in turn.
constexpr auto kLoaders = MakeLoaders(std::make_integer_sequence<int, 16>());
std::atomic<size_t> gNextLoader{0};

void *Resolver(const char *name) {
  if (std::string(name) == "VELKLoadGlobalMethod")
    return reinterpret_cast<void *>(kLoaders[gNextLoader.fetch_add(1) % kLoaders.size()]);
  return NextThunk();
}

} // namespace fresh_thunks

// A slot changes once from null: when first lookups race and the host gives
// each a different address, every caller gets the same one, the one that
// stays in the slot, for entries and host-language methods alike; an entry
// used once is never kept.
TEST(HostEntryCacheRace, EveryCallerGetsTheAddressThatStays) {
  constexpr int kFreshCaches = 200;
  for (int round = 0; round < kFreshCaches; ++round) {
    plugin::gHostEntryCache = {};
    plugin::StoreResolver(fresh_thunks::Resolver);
    std::vector<std::vector<void *>> got(kThreads, std::vector<void *>(plugin::kHostSlotCount));
    std::atomic<int> arrived{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        arrived.fetch_add(1);
        while (arrived.load() < kThreads)
          std::this_thread::yield();
        for (int k = 0; k < plugin::kHostSlotCount; ++k) {
          const int slot = (t + k) % plugin::kHostSlotCount;
          got[t][slot] = plugin::HostEntryAddress(static_cast<plugin::HostSlot>(slot));
        }
      });
    }
    for (std::thread &thread : threads)
      thread.join();
    for (int slot = 0; slot < plugin::kHostSlotCount; ++slot) {
      void *const stayed = __atomic_load_n(&plugin::gHostEntryCache.slot[slot], __ATOMIC_RELAXED);
      if (kHostEntryRows[slot].lookup == kLookupEntryOnce) {
        ASSERT_EQ(stayed, nullptr) << "slot " << slot << " is not kept";
        continue;
      }
      ASSERT_NE(stayed, nullptr) << "slot " << slot;
      for (int t = 0; t < kThreads; ++t)
        ASSERT_EQ(got[t][slot], stayed)
            << "slot " << slot << ", thread " << t << ", round " << round;
    }
  }
  plugin::gHostEntryCache = {};
}

} // namespace
} // namespace velktest
