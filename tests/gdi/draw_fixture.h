// A PDEV of the linked-in plug-in with a job and a page open, whose output
// buffer writes into a capture: the drawing hooks are called directly with
// engine objects built by the stand-in.
#pragma once

#include <string>
#include <vector>

#include "enable_fixture.h"
#include "platform/gdi/engobj.h"
#include "pclxl/pclxl_decoder.h"
#include "pclxl_bytes.h"

class DrawTest : public EnableTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The job's colour mode and resolution index.
    void Job(short dmColor, BYTE resolutionIndex = 0);
    // A new logical page: the page caches are reset.
    void NextPage();
    // Everything written since the last call.
    Bytes Take();
    // The reader's view of Take(); a reader error fails the test.
    pxl::Job Decode();
    // Listing of Decode().
    std::string Listing();

    PDEV* pdev = nullptr;
    SURFOBJ surface{};
    Bytes captured;

private:
    HANDLE capture_ = nullptr;
};

// A path of figures given in device pixels: each figure is a start point,
// then line points; closed figures end with CloseFigure.
struct Fig {
    std::vector<POINTL> points;
    bool closed = false;
    bool bezier = false;  // the points after the first are Bézier triples
};
PATHOBJ* MakePath(const std::vector<Fig>& figures);

// Operators of a listing, one name a line.
std::vector<std::string> OpNames(const pxl::Job& job);
