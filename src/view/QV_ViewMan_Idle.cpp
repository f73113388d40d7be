// The idle tick (driven by the window's 25 ms timer), the pending work it
// carries out, and the image-loader thread that lets used skin images load
// in the background after the editor has started.
#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>

#include <cstring>

#include "core/QV_ObjectHost.h"
#include "core/QV_STD.h"
#include "files/QV_PreferencesView.h"
#include "render/QV_GuiObject.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewControl_Tree.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_BaseModalMessageBox.h"
#include "view/QV_View_Interface.h"

namespace {

// The loader waits this long after the editor starts, then this long
// between its rounds.
constexpr int32_t k_loaderStartMs = 500;
constexpr int32_t k_loaderRoundMs = 10;

void sleepFor(int32_t milliseconds)
{
    // An interruption point: stopping the editor ends the wait at once.
    boost::this_thread::sleep_until(boost::chrono::steady_clock::now() + boost::chrono::milliseconds(milliseconds));
}

} // namespace

void QV_ViewMan::idle()
{
    if (noDrawing) {
        QV_STD::debugPrint("absolutelyNoDrawing");
        return;
    }
    if (inIdle) return;
    QV_View_Interface* vi = editorInterface;
    // Values that arrived on other threads since the last tick.
    if (vi) vi->deliverQueuedParameters();

    if (refreshAllPending) {
        refreshAllPending = false;
        if (vi) vi->refreshAllParameters();
    }
    if (pendingPresetSteps > 0) {
        --pendingPresetSteps;
        if (vi) vi->goNextPreset(nullptr);
    } else if (pendingPresetSteps < 0) {
        ++pendingPresetSteps;
        if (vi) vi->goPreviousPreset(nullptr);
    }
    if (vi) vi->fetchInterComMessages();
    // A retry of a preference store (on an engine's timer thread) whose
    // change gave way to a value chosen later: the listeners learn the value
    // that stays here, on the editor's thread, and the controls that show it
    // draw it.
    if (instanceRecord && instanceRecord->preferencesView && instanceRecord->preferencesView->tellKeptValues() > 0)
        redrawAll();
    // Another editor of this process may have stored another gamma without
    // telling this one.
    followStoredGamma();

    if (shownMessageBox && shownMessageBox->isFinished()) {
        delete shownMessageBox;
        shownMessageBox = nullptr;
    }
    if (!shownMessageBox && !messageBoxes.empty()) {
        QV_View_BaseModalMessageBox* box = messageBoxes.front();
        messageBoxes.pop_front();
        if (box && box->init()) {
            box->show();
            shownMessageBox = box;
        } else {
            // Loading the layout may have shown the blocker: a box that
            // cannot be built must not leave the skin covered.
            if (box) box->hide();
            delete box;
        }
    }

    if (updCplxIndex > 0 && vi) {
        if (const void* holder = vi->getParameterValue(updCplxIndex)) {
            int32_t index = 0;
            std::memcpy(&index, holder, sizeof index);
            if (index > 0)
                if (const void* value = vi->getParameterValue(index)) vi->extern_setParameter(index, value, false);
        }
    }

    inIdle = true;
    if (pendingThemeIndex != -1) {
        loadTheme(pendingThemeIndex);
        pendingThemeIndex = -1;
    }
    // The skin file another process held is free: the skin replaces the
    // pane that said so.
    if (isWaitingForHeldSkin()) reloadHeldSkin();
    if (modulatorUpdatePending) {
        const bool force = modulatorUpdateValue;
        modulatorUpdatePending = false;
        modulatorUpdateValue = false;
        if (vi) vi->updateModSourcesInUse(force);
    }
    if (wheelGestureControl && --wheelGestureTicks < 1) {
        QV_ViewControl* control = wheelGestureControl;
        wheelGestureControl = nullptr;
        control->endParameterEdit();
    }
    if (timerChainUpdatePending) {
        timerChainUpdatePending = false;
        updateTimerChain();
    }
    // Problems found while drawing (a context refused) or by the image
    // loader are listed here, not inside the drawing that found them.
    reportImagesThatDoNotLoad();
    if (skinProblemsListed < skinProblems.size() && !noDrawing) {
        showSkinProblems();
        redrawAll();
    }
    runTimerChain(timerChain);
    draw(nullptr);
    inIdle = false;

    if (scaleCountdown != 0) {
        inIdle = true;
        if (--scaleCountdown == 0) setScale(scale);
        inIdle = false;
    }
}

void QV_ViewMan::requestRefreshAll() { refreshAllPending = true; }

bool QV_ViewMan::isRefreshAllPending() { return refreshAllPending; }

void QV_ViewMan::scheduleTheme(int32_t themeIndex)
{
    // The theme replaces the tree: it stops listening to preferences now.
    if (QV_ViewControl* root = getRootPane()) root->unregisterFromPreferences(true);
    pendingThemeIndex = themeIndex;
}

void QV_ViewMan::scheduleModulatorActivityUpdate(bool on)
{
    modulatorUpdateValue = modulatorUpdateValue || on;
    modulatorUpdatePending = true;
}

// ---------------------------------------------------------------------------
// Image-loader thread
// ---------------------------------------------------------------------------

void QV_ViewMan::startBackgroundThread()
{
    stopBackgroundThread();
    delete imageLoader;
    refreshLoaderGamma();
    imageLoaderRunning = true;
    imageLoaderDone = false;
    imageLoader = new boost::thread([this] { timerThread(); });
}

void QV_ViewMan::stopBackgroundThread()
{
    imageLoaderRunning = false;
    if (imageLoader && imageLoader->joinable()) {
        // Ends a wait at once; a round in progress finishes first.
        imageLoader->interrupt();
        imageLoader->join();
    }
}

void QV_ViewMan::timerThread()
{
    try {
        sleepFor(k_loaderStartMs);
        int32_t loaded = 0;
        do {
            loaded = 0;
            sleepFor(k_loaderRoundMs);
            // Only graphics answer the load request; the host's lock keeps
            // the table steady while the window thread registers objects.
            if (imageLoaderRunning && objectHost)
                objectHost->broadcast(this, k_guiFlagGraphic, k_msgLoadImages, 0, &loaded);
        } while (loaded != 0 && imageLoaderRunning);
    } catch (const boost::thread_interrupted&) {}
    imageLoaderDone = true;
}
