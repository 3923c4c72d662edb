/* The window protocol between a host and an editor form, as plain C so that either side can
   be built without the other's classes.

   A host that embeds an editor passes a pointer to its own DdxHostWindow as the parent window
   handle. The editor's native window handle, as the host receives it back, is a pointer to a
   DdxEditorWindow through which the host reads the editor's controls in tab order (their
   spoken names, groups, entries, selection and hint) and acts on them the way a user would, as
   assistive technology drives native controls. Text results follow one rule: the first
   maxChars bytes (fewer for a shorter text) and a zero byte are written, so dest must hold
   maxChars + 1 bytes, and the full length of the text is returned (-1 for a bad control). */
#ifndef DDX_PLATFORM_HOST_WINDOW_H
#define DDX_PLATFORM_HOST_WINDOW_H

#include <stdint.h>

/* The first word of both records: a tag marking a record of this protocol in the upper three
   bytes and the record's version in the low byte. An editor adopts a parent handle only when
   it points at readable memory that starts with DDX_WINDOW_PROTOCOL_VERSION; any other handle
   (a native window id, a toolkit object) is refused without being read further.

   A record only ever grows at its end, and its version says how far: a peer reads a member
   only from a record whose version is at least the one that added it. The host window is at
   version 1. The editor window is at version 2, which added Latency; a host takes an editor
   record of any version of this tag and asks it only what its version holds (a host built
   for version 1 alone refuses a newer editor as one it cannot present). */
#define DDX_WINDOW_PROTOCOL_TAG 0x44445700u /* "DDW" */
#define DDX_WINDOW_PROTOCOL_VERSION (DDX_WINDOW_PROTOCOL_TAG | 1u)
#define DDX_EDITOR_WINDOW_VERSION (DDX_WINDOW_PROTOCOL_TAG | 2u)
/* The version that added Latency to the editor window. */
#define DDX_EDITOR_LATENCY_VERSION (DDX_WINDOW_PROTOCOL_TAG | 2u)

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of focusable controls. */
enum DdxControlKind { ddxKindList = 1, ddxKindCheckBox = 2 };

/* Texts of a control. */
enum DdxControlText {
  ddxTextName = 0,  /* the control's object name, e.g. "cbBass" */
  ddxTextLabel = 1, /* what a screen reader announces, e.g. "Bass Gain" or "Pre EQ, Treble" */
  ddxTextHint = 2,  /* the hint shown when the pointer rests on it */
  ddxTextValue = 3, /* the selected entry, or "checked" / "not checked" */
  ddxTextGroup = 4  /* the heading of the control's group, e.g. "Pre EQ"; empty for none */
};

struct DdxHostWindow {
  uint32_t version; /* DDX_WINDOW_PROTOCOL_VERSION */
  void* context;    /* the host's own */
  /* Told when a control's selection changed, by program or by a user; may be null. Runs on
     the thread that made the change, once the editor and its effect are done with it and hold
     no lock, so it may take locks of the host's own and call any entry point, including
     DelphiDestroyEditor (the form is then freed once the report returns). */
  void (*ControlChanged)(struct DdxHostWindow* window, int32_t control);
};

struct DdxEditorWindow {
  uint32_t version; /* DDX_EDITOR_WINDOW_VERSION */
  /* The title label's text. */
  int32_t (*Title)(struct DdxEditorWindow* w, char* dest, int32_t maxChars);
  /* Number of focusable controls; they are numbered 0 … count − 1 in tab order. */
  int32_t (*ControlCount)(struct DdxEditorWindow* w);
  /* A DdxControlKind, or -1 for a bad control. */
  int32_t (*ControlKind)(struct DdxEditorWindow* w, int32_t control);
  /* The control's tag: for an effect editor, the index of the parameter it sets. */
  int32_t (*ControlTag)(struct DdxEditorWindow* w, int32_t control);
  /* One of the DdxControlText texts. */
  int32_t (*ControlText)(struct DdxEditorWindow* w, int32_t control, int32_t which, char* dest,
                         int32_t maxChars);
  /* Entries of a list (2 for a check box: not checked, checked). */
  int32_t (*ItemCount)(struct DdxEditorWindow* w, int32_t control);
  int32_t (*ItemText)(struct DdxEditorWindow* w, int32_t control, int32_t item, char* dest,
                      int32_t maxChars);
  /* Selected entry of a list (-1 when none), 1 or 0 for a check box. */
  int32_t (*Selection)(struct DdxEditorWindow* w, int32_t control);
  /* Chooses an entry as a user does (for a check box: 1 checks, 0 unchecks), raising the
     control's change or click event. Returns 0, or -1 for a bad control or entry. */
  int32_t (*Choose)(struct DdxEditorWindow* w, int32_t control, int32_t item);
  /* Asks the form to repaint itself. */
  void (*Paint)(struct DdxEditorWindow* w);

  /* From version 2 (DDX_EDITOR_LATENCY_VERSION) on. */
  /* Frames by which the output of the effect the editor is connected to will lag its input
     once it processes blocks of blockFrames frames in its current format and settings (0 for
     an effect without delay); -1 when no effect is connected or blockFrames is below 1. Waits
     for the effect's lock, which a running block holds: call it from a thread of the host's
     own, never from the one that runs the effect's blocks. */
  int32_t (*Latency)(struct DdxEditorWindow* w, int32_t blockFrames);
};

#ifdef __cplusplus
}
#endif

#endif
