#pragma once
// Makes the real driver look as if it lacked some extensions or had others in addition
// (support/hide_extensions.c). A test program links it and edits its own process's string; a
// program under test gets it preloaded (LD_PRELOAD) with the names in CELLGL_HIDE_EXTENSIONS and
// CELLGL_ADD_EXTENSIONS.

#ifdef __cplusplus
extern "C" {
#endif

/* From now on glGetString(GL_EXTENSIONS) answers the driver's string without the names in hidden
 * and with those in added at the end (blank-separated lists; null for none), and the count of
 * queries starts again. editExtensions(0, 0) leaves the string as the driver gives it. */
void editExtensions(const char* hidden, const char* added);

/* The GL_EXTENSIONS queries answered with an edited string since the last editExtensions. */
int editedExtensionQueries(void);

#ifdef __cplusplus
}

// Hides and adds names for the lifetime of one scope.
class EditedExtensions {
 public:
  EditedExtensions(const char* hidden, const char* added = nullptr) { editExtensions(hidden, added); }
  ~EditedExtensions() { editExtensions(nullptr, nullptr); }
  EditedExtensions(const EditedExtensions&) = delete;
  EditedExtensions& operator=(const EditedExtensions&) = delete;
};
#endif
