#include "hosts/web/WebShare.h"

#include <emscripten.h>

#include "platform/DebugLog.h"

namespace bv {

namespace {

WebShare* answering = nullptr;  // the one share service the page answers

// Tries the share sheet, then the asynchronous clipboard, then the selection copy that pages
// outside a secure context still have. Answers brimvale_share_answered once it knows.
// clang-format off
EM_JS(void, PageShare, (const char* subjectText, const char* bodyText), {
    const subject = UTF8ToString(subjectText);
    const body = UTF8ToString(bodyText);
    const answer = (outcome) => Module._brimvale_share_answered(outcome);
    const copyBySelection = () => {
        const area = document.createElement("textarea");
        area.value = body;
        area.setAttribute("readonly", "");
        area.style.position = "fixed";
        area.style.opacity = "0";
        document.body.appendChild(area);
        area.select();
        let copied = false;
        try {
            copied = document.execCommand("copy");
        } catch (e) {
            copied = false;
        }
        area.remove();
        answer(copied ? 1 : 2);
    };
    const copy = () => {
        if (navigator.clipboard && navigator.clipboard.writeText)
            navigator.clipboard.writeText(body).then(() => answer(1), copyBySelection);
        else
            copyBySelection();
    };
    if (navigator.share) {
        navigator.share({title : subject, text : body}).then(() => answer(0), (e) => {
            // A sheet the player closed is no failure; a sheet that cannot open is.
            if (e && e.name === "AbortError")
                answer(0);
            else
                copy();
        });
    } else {
        copy();
    }
});
// clang-format on

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void brimvale_share_answered(int outcome) {
    if (answering) answering->Answered(outcome);
}

WebShare::WebShare() { answering = this; }

WebShare::~WebShare() {
    if (answering == this) answering = nullptr;
}

void WebShare::ShareText(const std::string& subject, const std::string& body,
                         const std::string& chooserTitle) {
    (void)chooserTitle;  // the browser's sheet has its own title
    pending_ = body;
    PageShare(subject.c_str(), body.c_str());
}

void WebShare::Answered(int outcome) {
    if (outcome == 1) {
        Show(pending_, NoticeFor(true, pending_));
    } else if (outcome == 2) {
        Show(pending_, NoticeFor(false, pending_));
        Log("Share could not reach the share sheet or the clipboard");
    } else {
        Show(pending_, "");
    }
}

}  // namespace bv
