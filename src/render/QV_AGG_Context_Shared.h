// The AGG objects of one window context, shared by the files that make up
// QV_AGG_Context (QV_AGG_Context.cpp: shapes and images; QV_AGG_ContextText.cpp:
// text).
#pragma once

#include "agg_conv_stroke.h"
#include "agg_path_storage.h"
#include "agg_pixfmt_rgba.h"
#include "agg_rasterizer_scanline_aa.h"
#include "agg_renderer_base.h"
#include "agg_renderer_primitives.h"
#include "agg_renderer_scanline.h"
#include "agg_rendering_buffer.h"
#include "agg_scanline_p.h"
#include "agg_scanline_u.h"

using PixelFormat = agg::pixfmt_rgba32; // straight colours blended into the rgba bytes
using BaseRenderer = agg::renderer_base<PixelFormat>;

struct QV_AGG_State
{
    agg::rendering_buffer rbuf;
    PixelFormat pixf;
    BaseRenderer renb;
    agg::renderer_scanline_aa_solid<BaseRenderer> renAA;
    agg::renderer_scanline_bin_solid<BaseRenderer> renBin;
    agg::renderer_primitives<BaseRenderer> prim;
    agg::rasterizer_scanline_aa<> ras;
    agg::scanline_u8 slU;
    agg::scanline_p8 slP;
    agg::path_storage path;
    agg::conv_stroke<agg::path_storage> stroke;

    QV_AGG_State() : pixf(rbuf), renb(pixf), renAA(renb), renBin(renb), prim(renb), stroke(path) {}
};
