#pragma once
// E3DRenderPolygon: the object through which the application draws a scene. It owns
// one render context bound to a target and a depth image, a view point joint (the
// camera of every joint without a parent), the per-frame list of prepared render
// primitives and, in thread mode 2, one worker thread that draws the lower half of
// the clip area while the calling thread draws the upper half.
//
// A frame: ClearPrimitives, SetLights, AddJoint (transform, prepare, project, light,
// modulate), SortPrimitives, Render. Everything runs on the calling thread except the
// worker's half of Render; nobody may change the list while Render runs.
#include <atomic>
#include <cstdint>
#include <thread>

#include "foundation/error.h"
#include "foundation/heap.h"
#include "foundation/object.h"
#include "model/model_joint.h"
#include "model/polygon_model.h"
#include "platform/event.h"
#include "platform/thread_queue.h"
#include "render/pipeline.h"
#include "render/render_context.h"
#include "render/vertex_tables.h"

// The message that asks the worker to draw its half (WM_USER + 1).
inline constexpr std::uint32_t kE3DRenderMessageDraw = 0x0401;

// Our own message: collect the worker's share of a model's primitives.
inline constexpr std::uint32_t kE3DRenderMessageCollect = 0x0402;
// Models of at least this many primitives are collected by both threads in thread
// mode 2, both taking blocks of its primitives in turn.
inline constexpr std::uint32_t kE3DRenderSharedCollection = 2048;
// Clip areas below this many pixels in either direction are drawn by one thread.
inline constexpr std::int32_t kE3DRenderSplitMinimum = 64;

class E3DRenderPolygon : public KBXObject {
    KBX_DECLARE_CLASS("E3DRenderPolygon", KBXObject)

public:
    // No contexts, thread mode 1, sort mode 1, the view point at its defaults.
    E3DRenderPolygon();
    // CloseRenderer.
    ~E3DRenderPolygon() override;
    E3DRenderPolygon(const E3DRenderPolygon&) = delete;
    E3DRenderPolygon& operator=(const E3DRenderPolygon&) = delete;

    // Slot 4. Binds the target and depth image (borrowed) and the clip rectangle
    // (inclusive; null: the whole target) and copies the view parameters (cx, cy, d).
    // The first call also creates the main context, the list heap, the frame heap
    // (heapSize initial and growth bytes), the list (capacity entries) and, when the
    // processor count (0: the processors of the affinity mask, 2 or more giving 2) is
    // 2, the worker and its two contexts; later calls only begin a new frame on the
    // main context. 3 when the target and the clip rectangle or the view are null;
    // otherwise BeginFrame's result (1 for a depth image of another size).
    virtual KBXError InitializeRenderer(ZEKImageInfo* target, const ZEKRect* clip,
                                        ZEKImageInfo* depth, const float* view,
                                        std::uint32_t heapSize, std::uint32_t capacity,
                                        std::uint32_t processors);
    // Slot 5. Stops the worker, releases the contexts and destroys both heaps; the
    // object is as constructed (the view point keeps its settings). Returns 0.
    virtual KBXError CloseRenderer();
    // Slot 6. Composes the joint with its parent (or the view point), transforms its
    // models and appends their visible primitives, then recurses into its children.
    // `pair` (multiply, add) and `transparency` (0..256) go to ModulatePrimitive; null
    // and 0 leave the primitives unchanged. Returns 0.
    virtual KBXError AddJoint(E3DModelJoint* joint, const E3DColourPair* pair,
                              std::int32_t transparency);
    // Slot 7. One model primitive without a model transform; its indices resolve
    // against the main context's source tables (those of the last model collected,
    // or SetSourceTables). Returns 0.
    virtual KBXError AddPrimitive(const E3DPrimitive* primitive, const E3DColourPair* pair,
                                  std::int32_t transparency);
    // Slot 8. The main context's SortPrimitives with the sort mode; 1 without context.
    virtual KBXError SortPrimitives();
    // Slot 9. Draws the list with `rc` (null: the main context), split between the
    // calling thread and the worker in thread mode 2. 1 when there is no context;
    // otherwise 0 (errors of single primitives are ignored).
    virtual KBXError Render(E3DRenderContext* rc);
    // Slot 10. Frees the frame heap; the list becomes empty. Returns 0.
    virtual KBXError ClearPrimitives();

    // Brings `count` light records into camera space with the view point's local
    // transform and gives them to the main context. 1 without a main context.
    KBXError SetLights(std::uint32_t count, const E3DLight* lights);

    E3DRenderContext* GetMainContext() const { return main_; }
    E3DRenderContext* GetUpperContext() const { return upper_; }
    E3DRenderContext* GetLowerContext() const { return lower_; }
    E3DViewPointJoint& GetViewPoint() { return viewPoint_; }
    std::uint32_t GetSortMode() const { return sortMode_; }
    void SetSortMode(std::uint32_t mode) { sortMode_ = mode; }
    std::uint32_t GetThreadMode() const { return threadMode_; }
    bool HasWorker() const { return worker_.joinable(); }
    std::uint32_t GetPrimitiveCount() const { return count_; }
    std::uint32_t GetPrimitiveCapacity() const { return capacity_; }
    E3DRenderPrimitive* const* GetPrimitiveList() const { return list_; }
    KBXStackHeap GetFrameHeap() const { return frameHeap_; }

private:
    // Makes room for `extra` more entries: capacity count + extra + capacity / 2.
    bool Reserve(std::uint64_t extra);
    // Reallocates the list and its facts for `entries` entries.
    bool Resize(std::uint64_t entries);
    // Plans the vertex tables (vertex_tables.h) of the model just transformed in
    // tables_: unit normals, and corner tables for the surface of its first smooth
    // polygons, in list heap blocks kept between frames. False (no tables) when the
    // blocks cannot be had or the normal table is larger than the model's corners
    // could need.
    bool PlanTables(const E3DPolygonModel* model);
    // Prepares, projects and modulates one primitive in `heap`; null when it does not
    // survive. Reads the main context only, so both threads may run it at once.
    E3DRenderPrimitive* Prepare(KBXStackHeap heap, const E3DPrimitive* primitive,
                                const E3DColourPair* pair, std::int32_t transparency);
    // Appends a prepared primitive with its facts while the list has room.
    void Append(const E3DSortFacts& facts);
    // Prepares one primitive in the frame heap and appends it when it survives.
    void Collect(const E3DPrimitive* primitive, const E3DColourPair* pair,
                 std::int32_t transparency);
    // In thread mode 2, collects a large model with the worker: with `tables`, both
    // threads first fill chunks of kTableChunk entries of the planned vertex tables,
    // and wait for all of them; then both take blocks of kCollectBlock primitives in
    // turn, each preparing them in its own stack heap, and the list then receives
    // every block's survivors in model order, exactly as one thread would have
    // collected them. False (nothing done) for small models and without a worker.
    bool CollectShared(const E3DPolygonModel* model, const E3DColourPair* pair,
                       std::int32_t transparency, bool tables);
    // Prepares blocks of the current job in `heap` until none is left.
    void CollectBlocks(KBXStackHeap heap);
    // True when every entry's facts describe the list entry beside it.
    bool FactsMatchList() const;
    // Draws every list entry with `rc`.
    void DrawList(E3DRenderContext* rc);
    void WorkerLoop();

    E3DRenderContext* main_ = nullptr;
    std::uint32_t sortMode_ = 1;
    KBXHeap listHeap_ = nullptr;
    KBXStackHeap frameHeap_ = nullptr;
    std::uint32_t count_ = 0;
    std::uint32_t capacity_ = 0;
    E3DRenderPrimitive** list_ = nullptr;
    // Beside the list, in the list heap with the same capacity: what sorting and
    // drawing need of each entry, gathered when it is collected. An entry whose
    // primitive is not the list's (someone reordered the list by other means) is
    // not trusted.
    E3DSortFacts* facts_ = nullptr;
    E3DViewPointJoint viewPoint_;
    ZEKImageInfo* target_ = nullptr;
    ZEKImageInfo* depth_ = nullptr;
    ZEKRect clip_{0, 0, 0, 0};
    float view_[3] = {0.0f, 0.0f, 0.0f};
    std::uint32_t threadMode_ = 1;
    E3DRenderContext* upper_ = nullptr;
    E3DRenderContext* lower_ = nullptr;
    std::thread worker_;
    platform::ThreadMessageQueue messages_;
    // A collection shared with the worker, handed over with kE3DRenderMessageCollect:
    // block b's survivors land in out[b * kCollectBlock ...] (their number in
    // survivors[b]); both arrays live in the list heap, for jobCapacity_ primitives.
    static constexpr std::uint32_t kCollectBlock = 256;
    struct CollectJob {
        const E3DPolygonModel* model = nullptr;
        std::uint32_t count = 0;
        const E3DColourPair* pair = nullptr;
        std::int32_t transparency = 0;
        E3DSortFacts* out = nullptr;
        std::uint32_t* survivors = nullptr;
        std::atomic<std::uint32_t> next{0}; // the next block to take
        std::uint32_t chunks = 0;           // chunks of the vertex tables
        std::atomic<std::uint32_t> nextChunk{0};
        std::atomic<std::uint32_t> chunksDone{0};
    };
    // Vertex table entries one thread fills at a time: a few microseconds of work.
    static constexpr std::uint32_t kTableChunk = 512;
    CollectJob job_;
    std::uint32_t jobCapacity_ = 0;
    // The unit normals of the model being collected (PlanTables), room for
    // unitCapacity_ entries.
    E3DVector* unitNormals_ = nullptr;
    std::uint32_t unitCapacity_ = 0;
    // Its corner tables, room for colourCapacity_ and pointCapacity_ entries, and the
    // plan of the model being collected.
    E3DColourPair* cornerColours_ = nullptr;
    std::uint32_t colourCapacity_ = 0;
    E3DScreenPoint* cornerPoints_ = nullptr;
    std::uint32_t pointCapacity_ = 0;
    E3DVertexTables tables_{};
    // The worker's stack heap for the primitives it prepares; reset with the frame heap.
    KBXStackHeap workerHeap_ = nullptr;
    platform::ManualResetEvent frameEvent_;
};
