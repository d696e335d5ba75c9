// E3DRenderPolygon: scene collection, sorting and the two-thread drawing split.
#include "render/render_polygon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

#include "graphics/task_hooks.h"
#include "model/polygon_model.h"
#include "platform/detail/spin_wait.h"
#include "platform/processors.h"
#include "render/detail/sort_facts.h"
#include "render/rasterizer.h"
#include "render/vertex_tables.h"

namespace {

// Light records handled without a heap block.
constexpr std::uint32_t kLocalLights = 16;

// floor(y + 0.5) in double precision for |y| below 1e9: the truncation, one lower
// where it rounded up.
std::int32_t RoundRow(float y) {
    // For y = -0.75, x is -0.25 and the cast gives 0; 0 is greater than -0.25, so the result is
    // -1. For y = 2.5, x is exactly 3 and stays 3. The caller keeps |y| below 1e9 so that the cast
    // fits 32 bits.
    const double x = static_cast<double>(y) + 0.5;
    const auto i = static_cast<std::int32_t>(x);
    return static_cast<double>(i) > x ? i - 1 : i;
}

// Narrows a collected primitive's row range to the rows its projected points'
// y round to (the scan conversion's rounding), so that a context drawing the other
// half of a split frame passes it by without reading its points. Sprites, and
// points of huge or NaN y, keep the whole range.
void SetRowRange(E3DRenderPrimitive* r) {
    if (r->kind == E3D_PRIM_SPRITE || r->projected == nullptr || r->projectedCount == 0) {
        return;
    }
    float minY = r->projected[0].y;
    float maxY = minY;
    for (std::uint32_t i = 1; i < r->projectedCount; ++i) {
        minY = std::min(minY, r->projected[i].y);
        maxY = std::max(maxY, r->projected[i].y);
    }
    // Written as a negated less-than so that a NaN minimum or maximum also takes the early return,
    // and so that RoundRow stays within the range of its cast.
    if (!(std::fabs(minY) < 1.0e9f) || !(std::fabs(maxY) < 1.0e9f)) {
        return;
    }
    // The range is half-open, as HasRows reads it: y from 10.2 to 20.7 gives rowTop 10 and rowEnd
    // 21, that is rows 10 to 20. Points at 10.2 and 10.4 both round to 10, an empty range, and the
    // primitive is passed by when drawing.
    r->rowTop = RoundRow(minY);
    r->rowEnd = RoundRow(maxY);
}

} // namespace

E3DRenderPolygon::E3DRenderPolygon() = default;

// Closing joins the worker; destroying a std::thread that is still joinable would end the program.
E3DRenderPolygon::~E3DRenderPolygon() {
    static_cast<void>(CloseRenderer());
}

// The first call builds the contexts, heaps and worker. While main_ exists, a later call only
// begins a new frame with the new target, clip and view: heapSize, capacity and processors are
// then ignored, and the collected list stays until ClearPrimitives.
KBXError E3DRenderPolygon::InitializeRenderer(ZEKImageInfo* target, const ZEKRect* clip,
                                              ZEKImageInfo* depth, const float* view,
                                              std::uint32_t heapSize, std::uint32_t capacity,
                                              std::uint32_t processors) {
    target_ = target;
    depth_ = depth;
    if (clip != nullptr) {
        clip_ = *clip;
    } else if (target == nullptr) {
        return kbxErrorInvalidParameter;
    } else {
        // Clip edges are inclusive, so a 640 x 480 target gives 0, 0, 639, 479.
        clip_ = {0, 0, target->width - 1, target->height - 1};
    }
    if (view == nullptr) {
        return kbxErrorInvalidParameter;
    }
    // A copy is kept because Render hands the view parameters to the two half contexts later, when
    // the caller's array may be gone.
    std::memcpy(view_, view, sizeof view_);
    if (main_ != nullptr) {
        return main_->ops.BeginFrame(main_, target, clip, depth, view_);
    }
    main_ = CreateRenderContext();
    listHeap_ = kbxHeapCreate(0, 0, KBX_HEAP_NO_LOCK);
    frameHeap_ = kbxStackHeapCreate(heapSize, heapSize, 0);
    count_ = 0;
    capacity_ = 0;
    // A failure here is not fatal: the list keeps capacity 0, and Reserve or AddPrimitive tries to
    // grow it again.
    if (capacity > 0) {
        static_cast<void>(Resize(capacity));
    }
    // Zero means choose by machine: 8 processors give mode 2, one gives mode 1. The worker exists
    // only in mode 2 exactly; any other value passed in draws on the calling thread.
    threadMode_ = processors != 0 ? processors : (platform::ProcessorCount() >= 2 ? 2 : 1);
    if (threadMode_ == 2) {
        // The event must be clear before the thread starts, so that the wait below is ended by the
        // worker's own first Set.
        frameEvent_.Reset();
        try {
            worker_ = std::thread(&E3DRenderPolygon::WorkerLoop, this);
        } catch (const std::system_error&) {
            // No thread to be had: draw everything on the calling thread.
            threadMode_ = 1;
        }
    }
    // Tested again rather than joined to the block above, because a failed thread start has
    // lowered the mode to 1. The wait ends when WorkerLoop is about to read its queue. If one of
    // the three allocations fails, Render or CollectShared sees the null and does without the
    // worker.
    if (threadMode_ == 2) {
        frameEvent_.Wait();
        frameEvent_.Reset();
        upper_ = CreateRenderContext();
        lower_ = CreateRenderContext();
        workerHeap_ = kbxStackHeapCreate(heapSize, heapSize, 0);
    }
    if (main_ == nullptr) {
        return kbxErrorGeneral;
    }
    return main_->ops.BeginFrame(main_, target, clip, depth, view_);
}

// Tears down in dependency order and leaves the object ready for another InitializeRenderer. A
// second call finds null pointers and no thread to join.
KBXError E3DRenderPolygon::CloseRenderer() {
    // The worker goes first: it reads main_, lower_, the job and the list, so none of them may be
    // released before join returns.
    if (worker_.joinable()) {
        messages_.Post(platform::kMessageQuit);
        worker_.join();
        frameEvent_.Reset();
    }
    if (upper_ != nullptr) {
        upper_->ops.ReleaseContext(upper_);
        upper_ = nullptr;
    }
    if (lower_ != nullptr) {
        lower_->ops.ReleaseContext(lower_);
        lower_ = nullptr;
    }
    threadMode_ = 1;
    // These blocks live in listHeap_, so they are given back before the heap itself is destroyed
    // further down.
    if (listHeap_ != nullptr) {
        kbxHeapFree(listHeap_, list_, 0);
        kbxHeapFree(listHeap_, facts_, 0);
        kbxHeapFree(listHeap_, job_.out, 0);
        kbxHeapFree(listHeap_, job_.survivors, 0);
        kbxHeapFree(listHeap_, unitNormals_, 0);
        kbxHeapFree(listHeap_, cornerColours_, 0);
        kbxHeapFree(listHeap_, cornerPoints_, 0);
    }
    // Each capacity must fall to 0 together with its pointer. Room looks at the capacity alone, so
    // a stale value would make it hand out a freed block after the next InitializeRenderer.
    unitNormals_ = nullptr;
    unitCapacity_ = 0;
    cornerColours_ = nullptr;
    colourCapacity_ = 0;
    cornerPoints_ = nullptr;
    pointCapacity_ = 0;
    kbxStackHeapDestroy(workerHeap_);
    workerHeap_ = nullptr;
    job_.out = nullptr;
    job_.survivors = nullptr;
    jobCapacity_ = 0;
    kbxHeapDestroy(listHeap_);
    kbxStackHeapDestroy(frameHeap_);
    listHeap_ = nullptr;
    frameHeap_ = nullptr;
    count_ = 0;
    capacity_ = 0;
    list_ = nullptr;
    facts_ = nullptr;
    // A null main_ is what makes the next InitializeRenderer build everything anew instead of just
    // beginning a frame.
    if (main_ != nullptr) {
        main_->ops.ReleaseContext(main_);
        main_ = nullptr;
    }
    return 0;
}

// Sets the capacity of the list and its parallel facts to `entries`, which must not be below
// count_; this is not checked here. The limit is taken from the facts, whose entries include a
// primitive pointer and so are at least as large as a list entry; both byte counts then fit 32
// bits.
bool E3DRenderPolygon::Resize(std::uint64_t entries) {
    if (listHeap_ == nullptr || entries > 0xFFFFFFFFu / sizeof(E3DSortFacts)) {
        return false;
    }
    void* block =
        kbxHeapReallocate(listHeap_, list_, static_cast<std::uint32_t>(entries * sizeof(void*)), 0);
    // list_ and capacity_ are left as they were, so what has been collected can still be drawn.
    if (block == nullptr) {
        return false;
    }
    list_ = static_cast<E3DRenderPrimitive**>(block);
    // The facts follow the list; without them the list is still drawn, only slower.
    const bool hadFacts = facts_ != nullptr;
    void* facts = kbxHeapReallocate(listHeap_, facts_,
                                    static_cast<std::uint32_t>(entries * sizeof(E3DSortFacts)), 0);
    // The old facts block is too small for the new capacity, and Append would write past its end;
    // it is dropped and facts_ becomes null.
    if (facts == nullptr) {
        kbxHeapFree(listHeap_, facts_, 0);
    }
    facts_ = static_cast<E3DSortFacts*>(facts);
    capacity_ = static_cast<std::uint32_t>(entries);
    // Facts that come back after an earlier failure start with unset contents, and Append fills
    // only new places. The entries already in the list are therefore gathered here; a null entry
    // gets empty facts.
    if (facts_ != nullptr && !hadFacts) {
        for (std::uint32_t i = 0; i < count_; ++i) {
            facts_[i] = list_[i] != nullptr ? GatherSortFacts(list_[i]) : E3DSortFacts{};
        }
    }
    return true;
}

// Makes room for `extra` more entries, with half the old capacity as slack. With 90 entries,
// capacity 100 and extra 20, needed is 110 and the list grows to 160.
bool E3DRenderPolygon::Reserve(std::uint64_t extra) {
    const std::uint64_t needed = count_ + extra;
    if (needed <= capacity_) {
        return true;
    }
    std::uint64_t grown = needed + capacity_ / 2;
    if (grown > 0xFFFFFFFFu / sizeof(E3DSortFacts)) {
        grown = 0xFFFFFFFFu / sizeof(E3DSortFacts);
    }
    // After the clamp, grown can be less than needed; the request is then refused without touching
    // the list.
    return grown >= needed && Resize(grown);
}

namespace {

// (Re)allocates `*block` in `heap` for `n` entries of `size` bytes unless `*capacity`
// already holds them; false (no block) when it cannot.
bool Room(KBXHeap heap, void** block, std::uint32_t* capacity, std::uint32_t n,
          std::uint32_t size) {
    // A block that is large enough is reused as it is: with capacity 100, a request for 80
    // allocates nothing.
    if (n <= *capacity) {
        return true;
    }
    // Freed before allocating, so the old contents are lost; callers refill the tables for each
    // model. They must also store the returned pointer on failure, since the old one is no longer
    // valid.
    kbxHeapFree(heap, *block, 0);
    *block = n <= 0xFFFFFFFFu / size ? kbxHeapAllocate(heap, n * size, 0) : nullptr;
    *capacity = *block != nullptr ? n : 0;
    return *block != nullptr;
}

// The surface of the model's first polygons with vertex normals and without vertex
// colours, looked for among its first few primitives; null when none is found.
const E3DSurfaceAttribute* CornerSurface(const E3DPolygonModel* model) {
    constexpr std::uint32_t kLooked = 16;
    const std::uint32_t n = std::min(model->GetPrimitiveCount(), kLooked);
    for (std::uint32_t i = 0; i < n; ++i) {
        const E3DPrimitive* p = model->GetPrimitive(i);
        if (p != nullptr && p->kind <= 7 &&
            (p->kind & (E3D_PRIM_NORMALS | E3D_PRIM_VERTEX_COLORS)) == E3D_PRIM_NORMALS) {
            return p->surface;
        }
    }
    return nullptr;
}

// One index range covers both tables, so it has to reach the end of the longer one.
std::uint32_t TableEntries(const E3DVertexTables& t) {
    return std::max(t.normalCount, t.cornerCount);
}

} // namespace

// Decides whether the current model gets vertex tables, sizes their storage and describes them in
// tables_. Nothing is filled yet; on true the caller has to fill and register them. AddJoint calls
// it after SetSourceTables, when main_ already refers to this model.
bool E3DRenderPolygon::PlanTables(const E3DPolygonModel* model) {
    const std::uint32_t normals = model->GetNormalCount();
    // The cap keeps the product in 32 bits: 3 x 0x55555555 is 0xFFFFFFFF. A model of 1,000
    // primitives counts as 3,000 corners, so with 3,500 normals it gets no tables.
    const std::uint32_t corners = 3 * std::min(model->GetPrimitiveCount(), 0x55555555u);
    // Tables far larger than the corners that could use them are left to the corners.
    if (normals == 0 || listHeap_ == nullptr || normals > corners) {
        return false;
    }
    void* unit = unitNormals_;
    const bool room = Room(listHeap_, &unit, &unitCapacity_, normals, sizeof(E3DVector));
    // Stored before the result is looked at, because Room may have freed the old block even when
    // it fails.
    unitNormals_ = static_cast<E3DVector*>(unit);
    if (!room) {
        return false;
    }
    const std::uint32_t n = CornerTableCount(main_);
    const E3DSurfaceAttribute* surface = n > 0 ? CornerSurface(model) : nullptr;
    if (surface != nullptr) {
        void* colours = cornerColours_;
        void* points = cornerPoints_;
        const bool both = Room(listHeap_, &colours, &colourCapacity_, n, sizeof(E3DColourPair)) &&
                          Room(listHeap_, &points, &pointCapacity_, n, sizeof(E3DScreenPoint));
        cornerColours_ = static_cast<E3DColourPair*>(colours);
        cornerPoints_ = static_cast<E3DScreenPoint*>(points);
        // Colours and points are used only as a pair. If either is missing, the null surface
        // leaves just the unit normals to be planned.
        surface = both ? surface : nullptr;
    }
    return PlanVertexTables(main_, unitNormals_, surface, cornerColours_, cornerPoints_, &tables_);
}

// Takes one model primitive through preparation, projection and modulation; null when a step
// rejects it or modulation reports an error. Both threads call it at once during a shared
// collection, each with its own heap, while main_ is common to them.
E3DRenderPrimitive* E3DRenderPolygon::Prepare(KBXStackHeap heap, const E3DPrimitive* primitive,
                                              const E3DColourPair* pair,
                                              std::int32_t transparency) {
    const E3DRenderOperations& ops = main_->ops;
    E3DRenderPrimitive* r;
    // The stock entries of one family in one call, without two calls through the table.
    if (ops.PreparePrimitive == &PreparePrimitiveSse &&
        ops.ProjectPrimitive == &ProjectPrimitiveSse) {
        r = PrepareAndProjectSse(main_, heap, primitive);
    } else if (ops.PreparePrimitive == &PreparePrimitivePlain &&
               ops.ProjectPrimitive == &ProjectPrimitivePlain) {
        r = PrepareAndProjectPlain(main_, heap, primitive);
    } else {
        // Reached when an entry has been replaced or the two come from different families; the
        // table is then followed as it stands.
        r = ops.PreparePrimitive(main_, heap, primitive);
        if (r != nullptr) {
            r = ops.ProjectPrimitive(main_, heap, r);
        }
    }
    if (r == nullptr || main_->ops.ModulatePrimitive(main_, r, pair, transparency) != 0) {
        return nullptr;
    }
    // Only now do the projected points exist from which the row range is taken.
    SetRowRange(r);
    return r;
}

// Writes list and facts at the same index, which DrawList and the fact sort rely on. It does not
// grow the list: an entry beyond the capacity is dropped, so callers make room first.
void E3DRenderPolygon::Append(const E3DSortFacts& facts) {
    if (count_ < capacity_) {
        if (facts_ != nullptr) {
            facts_[count_] = facts;
        }
        list_[count_++] = facts.primitive;
    }
}

void E3DRenderPolygon::Collect(const E3DPrimitive* primitive, const E3DColourPair* pair,
                               std::int32_t transparency) {
    E3DRenderPrimitive* r = Prepare(frameHeap_, primitive, pair, transparency);
    if (r != nullptr) {
        Append(render::detail::SortFactsOf(r));
    }
}

// Collects a large model with the worker's help. False means that nothing was appended and the
// caller has to collect the model itself; true means that all survivors were offered to Append.
bool E3DRenderPolygon::CollectShared(const E3DPolygonModel* model, const E3DColourPair* pair,
                                     std::int32_t transparency, bool tables) {
    const std::uint32_t n = model->GetPrimitiveCount();
    if (n < kE3DRenderSharedCollection || threadMode_ != 2 || !worker_.joinable() ||
        workerHeap_ == nullptr || listHeap_ == nullptr) {
        return false;
    }
    // Rounded up, so a partly filled last block counts as well.
    const std::uint32_t blocks = (n + kCollectBlock - 1) / kCollectBlock;
    if (n > jobCapacity_) {
        kbxHeapFree(listHeap_, job_.out, 0);
        kbxHeapFree(listHeap_, job_.survivors, 0);
        job_.out = static_cast<E3DSortFacts*>(
            kbxHeapAllocate(listHeap_, n * static_cast<std::uint32_t>(sizeof(E3DSortFacts)), 0));
        job_.survivors = static_cast<std::uint32_t*>(kbxHeapAllocate(
            listHeap_, blocks * static_cast<std::uint32_t>(sizeof(std::uint32_t)), 0));
        // The capacity is set only when both arrays exist. After a half failure it is 0, so the
        // next large model frees whatever was obtained and tries again.
        jobCapacity_ = job_.out != nullptr && job_.survivors != nullptr ? n : 0;
        if (jobCapacity_ == 0) {
            return false;
        }
    }
    // The whole job has to be written before the Post below, since the worker may start reading it
    // at once.
    job_.model = model;
    job_.count = n;
    job_.pair = pair;
    job_.transparency = transparency;
    job_.next.store(0, std::memory_order_relaxed);
    // The vertex tables are made by both threads too, in chunks; their readers only
    // start once every chunk is done.
    job_.chunks = 0;
    if (tables) {
        job_.chunks = (TableEntries(tables_) + kTableChunk - 1) / kTableChunk;
        // Registered before the Post, because from then on both threads read main_ and it must not
        // change under them.
        UseVertexTables(main_, tables_);
    }
    job_.nextChunk.store(0, std::memory_order_relaxed);
    job_.chunksDone.store(0, std::memory_order_relaxed);
    messages_.Post(kE3DRenderMessageCollect);
    // The calling thread works on the same job with frameHeap_ while the worker allocates from
    // workerHeap_, so the two do not share a stack heap.
    CollectBlocks(frameHeap_);
    // Running out of blocks here does not mean that the worker has finished its last one. Its
    // survivor counts and facts may be read only after this wait.
    frameEvent_.Wait();
    frameEvent_.Reset();
    // Block by block, in model order, as if one thread had collected them.
    for (std::uint32_t b = 0; b < blocks; ++b) {
        // Each block owns a fixed stretch of job_.out with its survivors packed at the front. If
        // the first two blocks keep 3 and 2 primitives, entries 0 to 2 and the first two from
        // kCollectBlock on become five neighbours in the list.
        const E3DSortFacts* facts = job_.out + static_cast<std::size_t>(b) * kCollectBlock;
        for (std::uint32_t k = 0; k < job_.survivors[b]; ++k) {
            Append(facts[k]);
        }
    }
    return true;
}

// Run by both threads at the same time. The atomic counters give out each chunk and block number
// once, so a faster thread simply takes more of them. The tables must be complete before the first
// primitive is prepared, hence the two phases.
void E3DRenderPolygon::CollectBlocks(KBXStackHeap heap) {
    CollectJob& job = job_;
    if (job.chunks > 0) {
        const std::uint32_t entries = TableEntries(tables_);
        for (;;) {
            const std::uint32_t c = job.nextChunk.fetch_add(1, std::memory_order_relaxed);
            // Each thread ends by drawing one number past the last chunk, which is why the counter
            // may exceed the count.
            if (c >= job.chunks) {
                break;
            }
            const std::uint32_t first = c * kTableChunk;
            FillVertexTables(main_, tables_, first, std::min(entries, first + kTableChunk));
            // The release pairs with the acquire in `done`: a thread that sees the full count also
            // sees the table entries the other one wrote.
            job.chunksDone.fetch_add(1, std::memory_order_release);
        }
        // A chunk the other thread took is at most a few microseconds from done.
        const auto done = [&job] {
            return job.chunksDone.load(std::memory_order_acquire) >= job.chunks;
        };
        while (!platform::detail::SpinUntil(done)) {
            std::this_thread::yield();
        }
    }
    const std::uint32_t blocks = (job.count + kCollectBlock - 1) / kCollectBlock;
    for (;;) {
        // Relaxed order is enough, as only the uniqueness of the number matters here; the results
        // are handed over through frameEvent_.
        const std::uint32_t b = job.next.fetch_add(1, std::memory_order_relaxed);
        if (b >= blocks) {
            return;
        }
        const std::uint32_t begin = b * kCollectBlock;
        const std::uint32_t end = std::min(job.count, begin + kCollectBlock);
        E3DSortFacts* out = job.out + begin;
        std::uint32_t survivors = 0;
        for (std::uint32_t i = begin; i < end; ++i) {
            E3DRenderPrimitive* r =
                Prepare(heap, job.model->GetPrimitive(i), job.pair, job.transparency);
            if (r != nullptr) {
                out[survivors++] = render::detail::SortFactsOf(r);
            }
        }
        // Written once by the thread that took the block, also when it is 0, since the merge reads
        // a count for each block.
        job.survivors[b] = survivors;
    }
}

// Collects a joint's models and then its children, depth first. The joint's own transform is
// finished before the recursion because each child builds on it through its parent pointer. Null
// joints are ignored and the result is 0 throughout.
KBXError E3DRenderPolygon::AddJoint(E3DModelJoint* joint, const E3DColourPair* pair,
                                    std::int32_t transparency) {
    if (joint == nullptr || main_ == nullptr) {
        return 0;
    }
    // A joint without a parent hangs from the view point, which brings the whole tree into camera
    // space.
    const E3DModelJoint* parentJoint = joint->parent != nullptr ? joint->parent : &viewPoint_;
    joint->ResetTransform();
    joint->ApplyParentTransform(parentJoint);
    std::uint64_t total = 0;
    for (std::uint32_t m = 0; m < joint->models.GetCount(); ++m) {
        total += static_cast<E3DPolygonModel*>(joint->models.GetAt(m))->GetPrimitiveCount();
    }
    // Room is made once for all models of this joint, as Append cannot grow the list. If it fails,
    // the primitives that still fit are collected and the rest are dropped.
    static_cast<void>(Reserve(total));
    for (std::uint32_t m = 0; m < joint->models.GetCount(); ++m) {
        auto* model = static_cast<E3DPolygonModel*>(joint->models.GetAt(m));
        // The order matters: the model is transformed first, then its tables are bound, and only
        // then are vertex tables planned from them.
        joint->TransformModel(main_, model);
        SetSourceTables(main_, model->GetTransformedVertices(), model->GetVertexCount(),
                        model->GetTransformedNormals(), model->GetNormalCount());
        const bool tables = PlanTables(model);
        if (!CollectShared(model, pair, transparency, tables)) {
            if (tables) {
                // The calling thread fills the full range itself here, before the tables are put
                // to use.
                FillVertexTables(main_, tables_, 0, TableEntries(tables_));
                UseVertexTables(main_, tables_);
            }
            for (std::uint32_t i = 0; i < model->GetPrimitiveCount(); ++i) {
                Collect(model->GetPrimitive(i), pair, transparency);
            }
        }
        // The model's tables may change before the next AddPrimitive.
        ForgetVertexTables(main_);
    }
    for (std::uint32_t c = 0; c < joint->children.GetCount(); ++c) {
        static_cast<void>(AddJoint(joint->children.GetAt(c), pair, transparency));
    }
    return 0;
}

// Adds a single primitive, whose indices resolve against the source tables main_ was last given. A
// null primitive or a missing context is ignored with 0.
KBXError E3DRenderPolygon::AddPrimitive(const E3DPrimitive* primitive, const E3DColourPair* pair,
                                        std::int32_t transparency) {
    if (main_ == nullptr || primitive == nullptr) {
        return 0;
    }
    if (count_ >= capacity_ && listHeap_ != nullptr) {
        // Half the capacity again; at least one entry, so an empty list can grow.
        std::uint64_t grown = static_cast<std::uint64_t>(capacity_) + capacity_ / 2;
        // Half of a small capacity rounds to nothing: from capacity 1 the sum is still 1, so
        // count_ + 1 gives 2. From 0 it gives 1, and from 100 the growth to 150 stands.
        grown = grown > count_ ? grown : static_cast<std::uint64_t>(count_) + 1;
        static_cast<void>(Resize(grown));
    }
    Collect(primitive, pair, transparency);
    return 0;
}

KBXError E3DRenderPolygon::SortPrimitives() {
    if (main_ == nullptr) {
        return kbxErrorGeneral;
    }
    // The facts give the stock sort's order without reading a primitive again.
    if (main_->ops.SortPrimitives == &::SortPrimitives && FactsMatchList()) {
        // Taken only while the stock sort is installed and the facts still describe the list
        // position by position.
        return SortPrimitiveFacts(main_, facts_, list_, count_, sortMode_);
    }
    // An installed replacement sees only list_, so facts_ may fall out of step with it; DrawList
    // therefore compares each entry again.
    return main_->ops.SortPrimitives(main_, list_, count_, sortMode_);
}

// Checks that each fact belongs to the list entry at the same index, which fails once something
// has reordered the list alone.
bool E3DRenderPolygon::FactsMatchList() const {
    if (facts_ == nullptr) {
        return false;
    }
    for (std::uint32_t i = 0; i < count_; ++i) {
        if (facts_[i].primitive != list_[i]) {
            return false;
        }
    }
    return true;
}

namespace {

// Whether an entry has rows in the clip rows [top, bottom].
bool HasRows(const E3DSortFacts& f, std::int32_t top, std::int32_t bottom) {
    // rowEnd is exclusive while top and bottom are inclusive. With clip rows 0 to 239, a primitive
    // starting at row 240 is left out, and one covering rows 230 to 250 is drawn by both halves of
    // a frame split there.
    return f.rowTop < f.rowEnd && f.rowEnd > top && f.rowTop <= bottom;
}

// Sorted by depth, the primitives come from all over the frame heap; the set-up of one
// would wait for memory most of the time. The loop asks for the record of an entry a
// few places ahead together with the lines behind it, where a small polygon's colour
// pairs and points follow the record.
constexpr std::uint32_t kRecordsAhead = 10;
constexpr std::size_t kPrefetchedBytes = sizeof(E3DRenderPrimitive) + 64;

void PrefetchRecord(const E3DRenderPrimitive* r) {
    const auto* bytes = reinterpret_cast<const char*>(r);
    for (std::size_t offset = 0; offset < kPrefetchedBytes; offset += 64) {
        __builtin_prefetch(bytes + offset);
    }
    // The record need not start on a 64-byte boundary, so its last byte can lie in a line the
    // steps above did not reach.
    __builtin_prefetch(bytes + kPrefetchedBytes - 1);
}

} // namespace

// Draws the list in order into one context. In a split frame two threads run it at once; they only
// read list_ and facts_, and each has its own context for what changes.
void E3DRenderPolygon::DrawList(E3DRenderContext* rc) {
    // The stock set-up draws nothing of a primitive without rows in the context's
    // clip rectangle; the facts tell which those are without touching them, which
    // is most of a large model's primitives for each half of a split frame.
    const bool skip = facts_ != nullptr && rc->ops.SetupPrimitive == &::SetupPrimitive;
    const std::int32_t top = rc->clip.top;
    const std::int32_t bottom = rc->clip.bottom;
    for (std::uint32_t i = 0; i < count_; ++i) {
        E3DRenderPrimitive* r = list_[i];
        if (r == nullptr) {
            continue;
        }
        // The facts are believed only when they name this very primitive; otherwise the set-up
        // decides by itself.
        if (skip && facts_[i].primitive == r) {
            if (i + kRecordsAhead < count_) {
                const E3DSortFacts& ahead = facts_[i + kRecordsAhead];
                // An entry that will be skipped is not fetched, as its record will not be read.
                if (ahead.primitive != nullptr && HasRows(ahead, top, bottom)) {
                    PrefetchRecord(ahead.primitive);
                }
            }
            if (!HasRows(facts_[i], top, bottom)) {
                continue;
            }
        }
        // After a failed set-up the rasteriser must not run: it draws what the last SetupPrimitive
        // prepared, which would not be this primitive.
        if (rc->ops.SetupPrimitive(rc, r) == 0) {
            static_cast<void>(rc->ops.RasterizePrimitive(rc));
        }
    }
}

// Draws the collected list into `rc`, or into main_ when it is null. When the frame is split, the
// two half contexts take the place of the one passed in, and the area comes from main_.
KBXError E3DRenderPolygon::Render(E3DRenderContext* rc) {
    if (rc == nullptr) {
        rc = main_;
    }
    bool workerDrawing = false;
    if (threadMode_ == 2 && main_ != nullptr && upper_ != nullptr && lower_ != nullptr &&
        worker_.joinable()) {
        // The surface table serves as its own first argument, as its interface asks.
        ZEKDrawingOperations* surface = main_->ops.GetSurface(main_);
        ZEKTargetRect area{};
        surface->GetTargetRect(reinterpret_cast<ZEKDrawingContext*>(surface), &area);
        // The edges are inclusive, hence the + 1; 64 bits keep the subtraction from overflowing.
        const std::int64_t width = static_cast<std::int64_t>(area.right) - area.left + 1;
        const std::int64_t height = static_cast<std::int64_t>(area.bottom) - area.top + 1;
        if (width >= kE3DRenderSplitMinimum && height >= kE3DRenderSplitMinimum) {
            // For rows 0 to 479, mid is 239: the upper half takes 0 to 239 and the lower 240 to
            // 479. With no row in common, both can write to the same target and depth image.
            const std::int32_t mid = (area.top + area.bottom) / 2;
            const std::uint32_t flags = main_->ops.GetRenderFlags(main_);
            const ZEKRect lowerRect{area.left, mid + 1, area.right, area.bottom};
            // The lower context must be complete before the Post, because the worker starts
            // drawing into it at once. The upper one is set up afterwards, while the worker is
            // already busy.
            static_cast<void>(
                lower_->ops.BeginFrame(lower_, area.target, &lowerRect, area.depth, view_));
            lower_->ops.SetRenderFlags(lower_, flags);
            messages_.Post(kE3DRenderMessageDraw);
            const ZEKRect upperRect{area.left, area.top, area.right, mid};
            static_cast<void>(
                upper_->ops.BeginFrame(upper_, area.target, &upperRect, area.depth, view_));
            upper_->ops.SetRenderFlags(upper_, flags);
            rc = upper_;
            workerDrawing = true;
        }
    }
    if (rc == nullptr) {
        return kbxErrorGeneral;
    }
    DrawList(rc);
    if (workerDrawing) {
        // Returning earlier would let the caller clear the list or use the image while the worker
        // is still drawing.
        frameEvent_.Wait();
        frameEvent_.Reset();
    }
    return 0;
}

// The worker's body: it takes messages in turn and sets frameEvent_ once after each job, matching
// the one wait of the thread that posted it. Quit sets nothing, since CloseRenderer joins the
// thread instead.
void E3DRenderPolygon::WorkerLoop() {
    rtwTaskBeginHook();
    // The queue exists with the object; tell the creator the worker is listening.
    frameEvent_.Set();
    for (;;) {
        const std::uint32_t message = messages_.Get();
        if (message == platform::kMessageQuit) {
            break;
        }
        if (message == kE3DRenderMessageDraw) {
            DrawList(lower_);
            frameEvent_.Set();
        } else if (message == kE3DRenderMessageCollect) {
            CollectBlocks(workerHeap_);
            frameEvent_.Set();
        }
    }
    rtwTaskEndHook();
}

// Drops the frame's primitives at one stroke by emptying both stack heaps; the list keeps its
// capacity. Its old pointers are dead from here on, and count_ = 0 keeps them from being read.
// Whatever SetLights placed in frameHeap_ goes too, so lights are to be set after this call.
KBXError E3DRenderPolygon::ClearPrimitives() {
    if (frameHeap_ != nullptr) {
        kbxStackHeapFree(frameHeap_);
    }
    if (workerHeap_ != nullptr) {
        kbxStackHeapFree(workerHeap_);
    }
    count_ = 0;
    return 0;
}

// Passes the lights on in camera space, using the view point as it is now; a view point changed
// later does not move them. A null array is accepted with count 0.
KBXError E3DRenderPolygon::SetLights(std::uint32_t count, const E3DLight* lights) {
    if (main_ == nullptr) {
        return kbxErrorGeneral;
    }
    if (lights == nullptr && count > 0) {
        return kbxErrorInvalidParameter;
    }
    E3DLight local[kLocalLights] = {};
    E3DLight* work = local;
    if (count > kLocalLights) {
        if (count > 0xFFFFFFFFu / sizeof(E3DLight)) {
            return kbxErrorInvalidParameter;
        }
        work = static_cast<E3DLight*>(
            kbxHeapAllocate(nullptr, static_cast<std::uint32_t>(count * sizeof(E3DLight)), 0));
        if (work == nullptr) {
            return kbxErrorGeneral;
        }
    }
    const E3DMatrix& m = viewPoint_.localMatrix;
    const E3DVector3& t = viewPoint_.localTranslation;
    for (std::uint32_t i = 0; i < count; ++i) {
        work[i] = lights[i];
        E3DVector3 v{lights[i].vector[0], lights[i].vector[1], lights[i].vector[2]};
        // A direction is only rotated, while a position is also moved. With an identity matrix and
        // translation (0, 0, 5), the vector (1, 2, 3) stays as it is for a directional light and
        // becomes (1, 2, 8) for a point light.
        if (lights[i].type == kE3DLightDirectional) {
            TransformVector(m, v);
        } else if (lights[i].type == kE3DLightPoint) {
            TransformVector(m, v);
            v = {v.x + t.x, v.y + t.y, v.z + t.z};
        } else {
            // Other types keep the vector that was copied with the record.
            continue;
        }
        work[i].vector[0] = v.x;
        work[i].vector[1] = v.y;
        work[i].vector[2] = v.z;
    }
    const KBXError result = main_->ops.SetLights(main_, frameHeap_, count, work);
    // The work array ends with this call, on the stack or in the heap, so nothing may hold a
    // pointer into it afterwards.
    if (work != local) {
        kbxHeapFree(nullptr, work, 0);
    }
    return result;
}
