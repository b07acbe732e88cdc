/*
 * Renders coloured triangles into an offscreen framebuffer through EGL and GLES2, with no window
 * or surface. open() must return an empty string before draw() is called, as it makes the context
 * current and leaves the program, framebuffer, viewport and depth state bound for draws to rely
 * on. Since that context is current only on the thread that called open(), draw() belongs on the
 * same thread. The destructor releases whatever EGL state open() got as far as storing.
 */
#include "llvmpipe_reference.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <cstddef>

namespace tavu::bench {

namespace {

const char* kVertexShader =
    "attribute vec4 position; attribute vec4 colour; varying vec4 v_colour;"
    "void main() { gl_Position = position; v_colour = colour; }";
const char* kFragmentShader =
    "precision mediump float; varying vec4 v_colour; void main() { gl_FragColor = v_colour; }";

// Compile status is not read here: a shader that fails to compile makes the link fail, which
// open() reports.
unsigned compile(GLenum kind, const char* text) {
  const GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  return s;
}

}  // namespace

std::string LlvmpipeReference::open(int width, int height) {
  width_ = width;
  height_ = height;
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_platform_display == nullptr) return "no eglGetPlatformDisplayEXT";
  EGLDisplay display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE) return "no EGL display";
  // Stored only after eglInitialize succeeds, so the destructor never terminates a display that
  // was not initialised.
  display_ = display;
  eglBindAPI(EGL_OPENGL_ES_API);
  const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  eglChooseConfig(display, config_attributes, &config, 1, &count);
  const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  // With no matching config (count 0) the context is created without one; drawing goes to the
  // framebuffer object, so no surface has to match it.
  EGLContext context =
      eglCreateContext(display, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, context_attributes);
  if (context == EGL_NO_CONTEXT) return "no GLES2 context";
  context_ = context;
  if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE) return "cannot make current";
  renderer_ = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  glGenFramebuffers(1, &framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glGenRenderbuffers(1, &colour_);
  glBindRenderbuffer(GL_RENDERBUFFER, colour_);
  glRenderbufferStorage(GL_RENDERBUFFER, 0x8058 /* RGBA8_OES */, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
  glGenRenderbuffers(1, &depth_);
  glBindRenderbuffer(GL_RENDERBUFFER, depth_);
  glRenderbufferStorage(GL_RENDERBUFFER, 0x81A6 /* DEPTH_COMPONENT24_OES */, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return "incomplete framebuffer";
  program_ = glCreateProgram();
  glAttachShader(program_, compile(GL_VERTEX_SHADER, kVertexShader));
  glAttachShader(program_, compile(GL_FRAGMENT_SHADER, kFragmentShader));
  // Locations take effect at link time, so they are bound before it; draw() feeds attributes 0 and
  // 1 by number.
  glBindAttribLocation(program_, 0, "position");
  glBindAttribLocation(program_, 1, "colour");
  glLinkProgram(program_);
  GLint linked = 0;
  glGetProgramiv(program_, GL_LINK_STATUS, &linked);
  if (linked == 0) return "shader link failed";
  glUseProgram(program_);
  glGenBuffers(1, &buffer_);
  glViewport(0, 0, width, height);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  return {};
}

LlvmpipeReference::~LlvmpipeReference() {
  if (display_ != nullptr) {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != nullptr) eglDestroyContext(display_, context_);
    eglTerminate(display_);
  }
}

void LlvmpipeReference::draw(const std::vector<GlVertex>& vertices) {
  glBindBuffer(GL_ARRAY_BUFFER, buffer_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(GlVertex)), vertices.data(),
               GL_STREAM_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(GlVertex), nullptr);
  glEnableVertexAttribArray(1);
  // GL_TRUE normalises the bytes, so 255 reaches the shader as 1.0 and 51 as 0.2.
  glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(GlVertex),
                        reinterpret_cast<const void*>(offsetof(GlVertex, r)));
  glClearColor(0, 0, 0, 0);
  // 1.0 is the farthest depth; under GL_LESS the nearest fragment wins, and at equal depth the
  // earlier triangle stays.
  glClearDepthf(1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
  // Blocks until rendering has completed, so time measured around draw() includes the rasterising,
  // not just the submission.
  glFinish();
}

}  // namespace tavu::bench
