// The parallel walk. The table is cut into chunks of whole records; each
// worker takes the next chunk, reads it with one positioned read (never a
// mapping: a file cut short under a mapping kills the process with SIGBUS),
// counts the items it will write, takes its first item number from the chunk
// before it, and lays the items out into a buffer of its own. Then it hands
// the chunk in: its buffer goes to the chunk's slot in exchange for the
// slot's, already written. This thread writes the slots in order. A worker
// waits only to hand in, after its work, so that the count of every chunk
// goes on whatever the writing does. Memory stays a chunk's records and
// items per worker and per slot, whatever the table's size.
//
// With workers_write and a regular file, a worker writes its chunk itself
// (pwrite) before handing it in, at the place a second chain gives it: the
// chunk before's place plus its size, settled as each chunk's bytes are
// finished (for the text format and CSV only after the numbers). This
// thread then gathers the chunks in order only to learn how far the file
// holds them whole, and cuts the file there once the workers are stopped.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/item_check.h"
#include "formats/item_writer.h"
#include "model/item_reader.h"
#include "model/question_fields.h"
#include "walk/walk.h"

namespace {

// What a record takes: a table's record length, a CSV row's bytes on
// average (what its items take is about as much).
std::size_t record_bytes(const Bank& bank) {
    if (bank.table() != nullptr) return dbf_record_length(*bank.table());
    const std::uint32_t rows = std::max<std::uint32_t>(bank.record_count(), 1);
    return std::max<std::size_t>(bank.csv()->bytes().size() / rows, 1);
}

// Chunks of records: large enough that handing one from thread to thread
// (a wake-up of tens of microseconds) costs nothing next to its work, and
// at least a few per worker, so that the workers start and end together.
constexpr std::size_t kLeastChunkBytes = 256u << 10;
constexpr std::size_t kMostChunkBytes = 512u << 10;
constexpr std::uint64_t kChunksPerWorker = 4;
// A chunk keeps the places of its items until it knows their numbers: a
// table of very short records gets chunks of fewer bytes, not more items.
constexpr std::size_t kMostChunkRecords = 4096;
// Below this many bytes of records the threads' start-up costs more than
// they save.
constexpr std::uint64_t kParallelFrom = 4u << 20;
// More workers than this gain nothing measurable: the one writer and the
// file system are the limit.
constexpr int kMostWorkers = 6;
// Slots beyond one per worker: finished chunks the writer finds waiting
// when a worker is late.
constexpr std::size_t kSpareSlots = 2;
// Whether the workers write their own chunks. Not by default: ext4 and
// tmpfs take one buffered write to a file at a time (the inode's lock), so
// the workers' writes queue, spinning, where this thread's overlap their
// layout. bench/sweep.sh, 200,000 records, six workers and chunks of
// 512 KiB: 40.9 ms writing in order, 50.7 ms each worker its own (ext4;
// tmpfs 59.5 and 85.2); slower at every number of workers from 1 to 8.
constexpr bool kWorkersWrite = false;

// A worker's input starts on a page: the kernel copies into a buffer placed
// so about twice as fast as into one 16 bytes past a page, where a large
// block from malloc starts.
constexpr std::align_val_t kInputAlignment{4096};
struct AlignedDelete {
    void operator()(std::uint8_t* p) const { ::operator delete(p, kInputAlignment); }
};

// What a chunk's walk gave: its items' bytes and how it went.
struct ChunkResult {
    std::string out;
    std::string notes;  // "Record # N: ..." lines, without the run's blank line
    std::uint64_t left_out = 0;
    std::uint64_t deleted = 0;
    TextsReplaced replaced;
    std::int32_t written = 0;
    WriteStats stats;
    // The chunk ends early, at stop_record: the walk ends with it.
    Walk::Outcome outcome = Walk::done;
    std::uint32_t stop_record = 0;
    TableStatus stop_status = DBF_OK;  // failed: why
    // Written by the worker: how many of out's bytes the file took (fewer
    // when a write failed, none after an earlier chunk's failed).
    std::size_t placed = 0;
};

// A chunk's place between its worker and the writer.
struct Slot {
    // The chunk the slot takes next: a worker whose chunk is a round of
    // the slots after a late one waits for that one to be written.
    std::uint64_t chunk = 0;
    bool done = false;  // holds that chunk, not yet written
    ChunkResult result;
    // Each wait has its own, so that a change wakes only the threads it
    // concerns (a wake-up costs the waking thread time it would rather
    // spend writing): the writer waits for the slot's chunk, workers for
    // the slot to be written, the worker of chunk k (k modulo the slots)
    // for the count of the chunk before, and for its place in the file.
    std::condition_variable filled;
    std::condition_variable emptied;
    std::condition_variable counted;
    std::condition_variable placed;
};

// The data at `at` in the file, as much of it as the file takes; how many
// bytes it took.
std::size_t write_at(int fd, const std::string& data, std::uint64_t at) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n =
            ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

class ParallelWalk {
  public:
    // fd >= 0: the workers write their chunks into it themselves.
    ParallelWalk(Bank& bank, const WalkSettings& settings, const ParallelPlan& plan, int fd)
        : bank_(bank),
          settings_(settings),
          format_(format_of(settings.format)),
          chunk_records_(std::max<std::uint32_t>(plan.chunk_records, 1)),
          chunk_count_((bank.record_count() + std::uint64_t{chunk_records_} - 1) / chunk_records_),
          // More slots than workers: the chunks waiting for the counts
          // before theirs, one a worker and in a row, wait on a slot each.
          slots_(static_cast<std::size_t>(plan.workers) + kSpareSlots),
          fd_(fd) {
        for (std::size_t i = 0; i < slots_.size(); ++i) slots_[i].chunk = i;
    }

    ~ParallelWalk() { stop_workers(); }

    // Starts the workers; false when not one could be started.
    bool start(int workers) {
        // Room for a chunk's items as large as its records, most often more
        // than they take: an output that grows by doubling is copied and
        // touches new pages each time.
        const std::size_t chunk_bytes =
            static_cast<std::size_t>(chunk_records_) * record_bytes(bank_);
        try {
            workers_.reserve(static_cast<std::size_t>(workers));
            threads_.reserve(static_cast<std::size_t>(workers));
            for (int i = 0; i < workers; ++i) {
                Worker& worker = workers_.emplace_back(bank_, settings_);
                // Not zero-filled: the worker's own first read touches its
                // pages, on its own core. A CSV bank's rows are read where
                // they are.
                if (bank_.table() != nullptr)
                    worker.input.reset(
                        static_cast<std::uint8_t*>(::operator new(chunk_bytes, kInputAlignment)));
                worker.reader.watch_utf8(settings_.guessed_utf8);
                worker.result.out.reserve(chunk_bytes);
            }
            for (Slot& slot : slots_) slot.result.out.reserve(chunk_bytes);
        } catch (const std::bad_alloc&) {
            workers_.clear();
            return false;
        }
        for (Worker& worker : workers_) {
            try {
                threads_.emplace_back([this, &worker] { work(worker); });
            } catch (const std::system_error&) {
                break;  // the workers started do all the chunks
            }
        }
        return !threads_.empty();
    }

    // Writes the chunks in order as they are handed in; fills walk.
    void write(Output& out, Walk& walk) {
        out.buffer.reserve(kOutputBlock + 4096);
        write_head(settings_.format, settings_.write, out.buffer);
        out.drain();
        if (fd_ >= 0) open_places(out);
        for (std::uint64_t c = 0; c < chunk_count_; ++c) {
            Slot& slot = slot_of(c);
            {
                std::unique_lock lock(mutex_);
                slot.filled.wait(lock, [&] { return slot.done; });
            }
            const ChunkResult& chunk = slot.result;
            if (chunk.left_out > 0) {
                add_notes(settings_, chunk.notes, walk);
                walk.left_out += chunk.left_out;
            }
            if (fd_ >= 0) {
                // The first chunk the file did not take whole ends what it
                // holds in order; no chunk after it is written.
                if (!stop_writing_.load(std::memory_order_relaxed)) {
                    *end_ += chunk.placed;
                    if (chunk.placed != chunk.out.size()) {
                        out.failed = true;
                        stop_writing_.store(true, std::memory_order_relaxed);
                    }
                }
            } else if (!chunk.out.empty() && std::fwrite(chunk.out.data(), 1, chunk.out.size(),
                                                         out.stream) != chunk.out.size()) {
                out.failed = true;
            }
            walk.written += chunk.written;
            walk.deleted += chunk.deleted;
            walk.replaced.add(chunk.replaced);
            walk.stats.replaced_controls += chunk.stats.replaced_controls;
            walk.stats.line_breaks += chunk.stats.line_breaks;
            walk.stats.kept += chunk.stats.kept;
            if (chunk.outcome != Walk::done) {
                walk.outcome = chunk.outcome;
                if (chunk.outcome == Walk::failed) {
                    walk.failed_record = chunk.stop_record;
                    walk.failed_status = chunk.stop_status;
                }
                return;
            }
            {
                std::lock_guard lock(mutex_);
                slot.done = false;
                slot.chunk += slots_.size();
            }
            // Workers with later chunks may wait here too.
            slot.emptied.notify_all();
        }
        // After a failed write nothing more may land past the cut.
        if (fd_ < 0 || !stop_writing_.load(std::memory_order_relaxed))
            write_tail(settings_.format, settings_.write, walk.stats, out.buffer);
    }

    // Once the workers are stopped: a file the workers wrote is cut where
    // the chunks it holds whole and in order end (chunks after a failed
    // write, or after the one that ended the walk, may have been written
    // past it), and the stream placed there for the tail.
    void finish(Output& out) {
        stop_workers();
        if (fd_ < 0 || !end_) return;
        if (next_place_ > *end_ && ::ftruncate(fd_, static_cast<off_t>(*end_)) != 0)
            out.failed = true;
        if (::fseeko(out.stream, static_cast<off_t>(*end_), SEEK_SET) != 0) out.failed = true;
    }

  private:
    struct Worker {
        Worker(Bank& bank, const WalkSettings& settings)
            : reader(bank, settings.page, settings.map, settings.selection) {}
        ItemReader reader;
        std::unique_ptr<std::uint8_t, AlignedDelete> input;
        // The records of the chunk whose items wait for their numbers.
        std::vector<std::uint32_t> waiting;
        Item item;
        ChunkResult result;  // the chunk being laid out
    };

    // The count pass of a chunk: each selected record of an export read and
    // checked, and written at once when the format writes no numbers; the
    // others wait, by record number, for the numbers of the chunks before.
    struct CountSink {
        ParallelWalk& walk;
        Worker& worker;
        std::uint32_t first;

        Visit visit(std::uint32_t n) {
            ItemReader& reader = worker.reader;
            Item& item = worker.item;
            ChunkResult& result = worker.result;
            if (const ItemReader::Pick pick = reader.pick(); pick != ItemReader::selected) {
                if (pick == ItemReader::deleted) ++result.deleted;
                return {};
            }
            item.mark = reader.mark();
            if (!walk.format_.checked) {
                worker.waiting.push_back(n);
                return {};
            }
            if (const TableStatus read = reader.texts(item); read != DBF_OK)
                return {Visit::failed, read};
            if (reader.met_text_not_utf8()) return {Visit::stop};
            result.replaced.add(n, reader.take_replaced());
            item.record = n;
            if (const std::string problem = item_problem(item, walk.settings_.format);
                !problem.empty()) {
                ++result.left_out;
                result.notes += record_line(n, problem);
                return {};
            }
            if (walk.format_.numbered) {
                worker.waiting.push_back(n);
            } else {
                walk.format_.item(item, walk.settings_.write, result.stats, result.out);
                ++result.written;
            }
            return {};
        }
    };
    Slot& slot_of(std::uint64_t chunk) { return slots_[chunk % slots_.size()]; }

    // The chunks' places start where the head ends. A head the stream
    // could not write leaves the file as it is: no chunk is written.
    void open_places(Output& out) {
        const off_t head_end = std::fflush(out.stream) == 0 ? ::ftello(out.stream) : -1;
        if (head_end >= 0) {
            end_ = static_cast<std::uint64_t>(head_end);
        } else {
            out.failed = true;
            stop_writing_.store(true, std::memory_order_relaxed);
        }
        {
            std::lock_guard lock(mutex_);
            next_place_ = end_.value_or(0);
            places_open_ = true;
        }
        slot_of(0).placed.notify_one();
    }

    void stop_workers() {
        {
            std::lock_guard lock(mutex_);
            abort_ = true;
        }
        for (Slot& slot : slots_) {
            slot.emptied.notify_all();
            slot.counted.notify_all();
            slot.placed.notify_all();
        }
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

    void work(Worker& worker) {
        for (;;) {
            std::uint64_t chunk = 0;
            {
                std::lock_guard lock(mutex_);
                if (abort_ || ended_ || next_chunk_ >= chunk_count_) return;
                chunk = next_chunk_++;
            }
            if (!lay_out(worker, chunk)) return;
            // Hands the chunk in once the one a round of the slots before
            // it is written; takes that one's buffers to use again.
            Slot& slot = slot_of(chunk);
            {
                std::unique_lock lock(mutex_);
                slot.emptied.wait(lock,
                                  [&] { return abort_ || (slot.chunk == chunk && !slot.done); });
                if (abort_) return;
                std::swap(slot.result, worker.result);
                slot.done = true;
            }
            slot.filled.notify_one();
        }
    }

    // Waits until every chunk before this one has counted its items; gives
    // the number of items written before it, or nothing when the run is
    // being stopped or an earlier chunk ended the walk.
    std::optional<std::int32_t> take_numbers(std::uint64_t chunk, std::int32_t count,
                                             bool ends_walk) {
        std::int32_t first = 0;
        {
            std::unique_lock lock(mutex_);
            slot_of(chunk).counted.wait(lock,
                                        [&] { return abort_ || ended_ || counted_ == chunk; });
            if (abort_ || ended_) return std::nullopt;
            first = numbered_;
            numbered_ += count;
            ++counted_;
            // No chunk after one that ends the walk is needed.
            ended_ = ends_walk;
        }
        if (ends_walk) {
            for (Slot& slot : slots_) slot.counted.notify_all();
        } else {
            slot_of(chunk + 1).counted.notify_one();
        }
        return first;
    }

    // Takes the chunk's place, after the chunk before it, and writes the
    // chunk there unless a write in order has failed. False when the run
    // is being stopped or an earlier chunk ended the walk.
    bool place(std::uint64_t chunk, ChunkResult& result) {
        const bool ends_walk = result.outcome != Walk::done;
        std::uint64_t at = 0;
        {
            std::unique_lock lock(mutex_);
            slot_of(chunk).placed.wait(
                lock, [&] { return abort_ || (places_open_ && placed_ == chunk); });
            if (abort_ || places_ended_) return false;
            at = next_place_;
            next_place_ += result.out.size();
            ++placed_;
            places_ended_ = ends_walk;
        }
        if (ends_walk) {
            for (Slot& slot : slots_) slot.placed.notify_all();
        } else {
            slot_of(chunk + 1).placed.notify_one();
        }
        if (!stop_writing_.load(std::memory_order_relaxed))
            result.placed = write_at(fd_, result.out, at);
        return true;
    }

    // One chunk, from reading its records to its finished bytes in the
    // worker's result. False when the run is being stopped or an earlier
    // chunk ended the walk.
    bool lay_out(Worker& worker, std::uint64_t chunk) {
        const std::uint32_t first = static_cast<std::uint32_t>(chunk * chunk_records_) + 1;
        const std::uint32_t count =
            std::min<std::uint32_t>(chunk_records_, bank_.record_count() - first + 1);
        DbfTable* const table = bank_.table();
        const std::size_t record_length = table != nullptr ? dbf_record_length(*table) : 0;
        std::uint32_t got = count;
        if (table != nullptr) dbf_read_records(*table, first, count, worker.input.get(), got);
        ChunkResult& result = worker.result;
        result.outcome = Walk::done;
        result.written = 0;
        result.left_out = 0;
        result.deleted = 0;
        result.replaced = {};
        result.stats = {};
        result.notes.clear();
        result.out.clear();
        result.placed = 0;
        ItemReader& reader = worker.reader;
        // The record to read: a table's in the chunk read, a CSV bank's row.
        const auto use = [&](std::uint32_t n) {
            if (table != nullptr)
                reader.use_record(worker.input.get() +
                                  static_cast<std::size_t>(n - first) * record_length);
            else
                reader.use_row(n);
        };

        // A format that writes item numbers (the text format, CSV) lays an
        // item out only once the chunks before have counted theirs; the
        // others write each item as soon as it is read and checked. The
        // count comes first: an export writes only valid questions, so its
        // texts are read and checked here; the text format writes every
        // selected record.
        const bool numbered = format_.numbered;
        worker.waiting.clear();
        CountSink sink{*this, worker, first};
        const WalkEnd end = walk_records(
            first, count,
            [&](std::uint32_t n) {
                // Records past what the file holds end the chunk as a
                // record the table cannot read ends the serial walk.
                if (n - first >= got) return DBF_READ_FAULT;
                use(n);
                return DBF_OK;
            },
            sink);
        if (end.reason == WalkEnd::stopped) {
            result.outcome = Walk::not_utf8;
        } else if (end.reason == WalkEnd::read_failed) {
            result.outcome = Walk::failed;
            result.stop_record = end.record;
            result.stop_status = end.status;
        }
        const std::int32_t count_here =
            numbered ? static_cast<std::int32_t>(worker.waiting.size()) : result.written;
        const auto numbers = take_numbers(chunk, count_here, result.outcome != Walk::done);
        if (!numbers) return false;
        if (!numbered) return fd_ < 0 || place(chunk, result);

        std::int32_t number = *numbers;
        Item& item = worker.item;
        for (const std::uint32_t n : worker.waiting) {
            use(n);
            item.mark = reader.mark();
            if (const TableStatus read = reader.texts(item); read != DBF_OK) {
                result.outcome = Walk::failed;
                result.stop_record = n;
                result.stop_status = read;
                break;
            }
            // An export met any text that is not UTF-8 in the count above.
            if (!format_.checked && reader.met_text_not_utf8()) {
                // Whatever follows is not written: the run starts again.
                result.outcome = Walk::not_utf8;
                break;
            }
            // An export counted its texts' bytes in the count above.
            const std::size_t replaced = reader.take_replaced();
            if (!format_.checked) result.replaced.add(n, replaced);
            item.record = n;
            item.number = ++number;
            format_.item(item, settings_.write, result.stats, result.out);
        }
        result.written = number - *numbers;
        return fd_ < 0 || place(chunk, result);
    }

    Bank& bank_;
    const WalkSettings& settings_;
    const Format& format_;
    const std::uint32_t chunk_records_;
    const std::uint64_t chunk_count_;
    std::vector<Slot> slots_;
    std::vector<Worker> workers_;
    std::vector<std::thread> threads_;

    std::mutex mutex_;
    bool abort_ = false;            // the writer is done: every worker stops
    bool ended_ = false;            // a chunk ends the walk: take no more
    std::uint64_t next_chunk_ = 0;  // the next chunk to take
    std::uint64_t counted_ = 0;     // chunks that have counted their items
    std::int32_t numbered_ = 0;     // items in the chunks counted so far
    // The chain of places, when the workers write: open once the head is
    // written; the chunks that have a place, and where the next one goes.
    bool places_open_ = false;
    bool places_ended_ = false;  // a chunk with a place ends the walk
    std::uint64_t placed_ = 0;
    std::uint64_t next_place_ = 0;

    const int fd_;  // the file the workers write, or -1
    // Set by this thread after a failed write in order: the workers then
    // write nothing, as whatever they write is cut off anyway.
    std::atomic<bool> stop_writing_{false};
    // This thread's: where the chunks written whole and in order end;
    // nothing when the head could not be written.
    std::optional<std::uint64_t> end_;
};

// The descriptor the workers may write their chunks into, or -1: only a
// regular file has places, and one opened to append would take every
// write at its end.
int place_fd(std::FILE* stream) {
    const int fd = ::fileno(stream);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    return flags < 0 || (flags & O_APPEND) != 0 ? -1 : fd;
}

// The processors this process may run on.
int usable_cores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

// Whether workers may read the table side by side: a memo text is found by
// the block number in the table's own record buffer and read through its
// one memo stream; a table written to may hold records its stream has not
// yet handed to the file.
bool readable_in_parallel(const DbfTable& table, const QuestionMap& map) {
    return dbf_state(table) == TABLE_OPEN && dbf_record_length(table) != 0 &&
           !question_texts_in_memo(table, map);
}

// A CSV bank is in memory and not changed: its rows may be read side by side.
bool readable_in_parallel(const Bank& bank, const QuestionMap& map) {
    return bank.table() == nullptr || readable_in_parallel(*bank.table(), map);
}

}  // namespace

ParallelPlan parallel_plan(const DbfTable& table, int asked, const QuestionMap& map) {
    Bank bank(const_cast<DbfTable&>(table));
    return parallel_plan(bank, asked, map);
}

ParallelPlan parallel_plan(const Bank& bank, int asked, const QuestionMap& map) {
    ParallelPlan plan;
    const std::size_t record_length = record_bytes(bank);
    if (!readable_in_parallel(bank, map) || bank.record_count() == 0) return plan;
    const std::uint64_t bytes = std::uint64_t{bank.record_count()} * record_length;
    plan.workers_write = kWorkersWrite;
    if (asked >= 0) {
        plan.workers = asked;
    } else {
        // This thread writes; the workers take the other cores, up to the
        // most that pays.
        const int cores = usable_cores();
        if (cores > 2 && bytes >= kParallelFrom) plan.workers = std::min(cores - 1, kMostWorkers);
    }
    const std::uint64_t share =
        bytes / (kChunksPerWorker * static_cast<std::uint64_t>(std::max(plan.workers, 1)));
    const std::size_t chunk_bytes = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(share, kLeastChunkBytes, kMostChunkBytes));
    plan.chunk_records = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(chunk_bytes / record_length, 1, kMostChunkRecords));
    return plan;
}

bool write_items_parallel(DbfTable& table, const WalkSettings& settings, const ParallelPlan& plan,
                          Output& out, Walk& result) {
    Bank bank(table);
    return write_items_parallel(bank, settings, plan, out, result);
}

bool write_items_parallel(Bank& bank, const WalkSettings& settings, const ParallelPlan& plan,
                          Output& out, Walk& result) {
    // Whatever the plan says: a plan made by hand may name a table that
    // parallel_plan walks serially.
    if (plan.workers <= 0 || !readable_in_parallel(bank, settings.map)) return false;
    ParallelWalk walk(bank, settings, plan, plan.workers_write ? place_fd(out.stream) : -1);
    if (!walk.start(plan.workers)) return false;
    result = Walk{};
    walk.write(out, result);
    walk.finish(out);
    return true;
}
