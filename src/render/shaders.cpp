// The GLSL program set: per-pixel lighting, environment reflections, normal and specular
// maps, skinning, and the two terrain programs. A program that does not compile or link
// is logged with the driver's text and turns the whole set off: everything then draws
// through fixed function.
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "render/gl_state.h"

namespace {

// The vertex stage shared by the mesh programs: rigid, or skinned (four influences) when
// built with SKINNING, with the eye-space position kept as the view vector. The rigid
// programs leave the bone loop out altogether: a software GL runs both sides of a branch
// on a uniform, and the loop's gathers from the bone arrays cost more than the rest of
// the stage.
const char* kMeshVertex = R"(
#ifdef SKINNING
uniform int nbones;
uniform vec3 bone_c[MAX_BONE];
uniform vec3 bone_t[MAX_BONE];
uniform mat3 bone_r[MAX_BONE];
#endif
varying vec3 n_eye;
varying vec3 t_eye;
varying vec3 v_eye;
varying vec3 l_eye;
varying vec4 diffuse;
varying vec4 ambient;
varying vec4 colour;
void main() {
    vec4 p = gl_Vertex;
    vec3 n = gl_Normal;
    vec3 t = gl_MultiTexCoord1.xyz;
#ifdef SKINNING
    if (nbones > 0) {
        vec4 w = gl_MultiTexCoord2;
        vec4 b = gl_MultiTexCoord3;
        vec3 sp = vec3(0.0), sn = vec3(0.0), st = vec3(0.0);
        for (int i = 0; i < 4; ++i) {
            int k = int(b[i]);
            sp += w[i] * (bone_r[k] * (p.xyz - bone_c[k]) + bone_t[k]);
            sn += w[i] * (bone_r[k] * n);
            st += w[i] * (bone_r[k] * t);
        }
        p = vec4(sp, 1.0);
        n = sn;
        t = st;
    }
#endif
    vec4 e = gl_ModelViewMatrix * p;
    v_eye = e.xyz;
    n_eye = gl_NormalMatrix * n;
    t_eye = gl_NormalMatrix * t;
    l_eye = normalize(gl_LightSource[0].position.xyz);
    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient + gl_LightModel.ambient * gl_FrontMaterial.ambient;
    ambient.a = min(ambient.a, 1.0);
    colour = gl_Color;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = gl_ProjectionMatrix * e;
}
)";

const char* kFog = R"(
vec4 fogged(vec4 c) {
    float z = gl_FragCoord.z / gl_FragCoord.w;
    float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
    return vec4(mix(gl_Fog.color.rgb, c.rgb, f), c.a);
}
)";

// What the sun-lit programs' vertex stages hand to their fragment stages.
const char* kSunInputs = R"(
varying vec3 v_eye;
varying vec3 l_eye;
varying vec4 diffuse;
varying vec4 ambient;
)";

// The mesh programs' surface normal: the interpolated one, or with a normal map the
// map's in the tangent frame.
const char* kSurfaceNormal = R"(
uniform sampler2D nmap;
varying vec3 n_eye;
varying vec3 t_eye;
vec3 surface_normal() {
    vec3 n = normalize(n_eye);
#ifdef NORMAL_MAP
    vec3 t = normalize(t_eye - n * dot(n, t_eye));
    vec3 b = cross(n, t);
    vec3 m = texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0;
    n = normalize(t * m.x + b * m.y + n * m.z);
#endif
    return n;
}
)";

const char* kLitFragment = R"(
uniform sampler2D tex;
uniform sampler2D smap;
void main() {
    vec3 n = surface_normal();
    float ndl = dot(n, l_eye);
    float rdl = max(dot(reflect(normalize(v_eye), n), l_eye), 0.0);
    if (ndl < 0.0) { ndl = 0.0; rdl = 0.0; }
    vec4 texel = texture2D(tex, gl_TexCoord[0].st);
    vec3 highlight = gl_FrontMaterial.specular.rgb;
    float shine = gl_FrontMaterial.shininess;
#ifdef SPECULAR_MAP
    vec4 s = texture2D(smap, gl_TexCoord[0].st);
    highlight = s.rgb;
    float e = s.a * 128.0 + 0.125;
    if (e < 127.875) shine = e;
#endif
    vec4 c = (ambient + diffuse * ndl) * texel;
    c.rgb += highlight * gl_LightSource[0].specular.rgb * pow(rdl, shine);
    gl_FragColor = fogged(c);
}
)";

const char* kEnvFragment = R"(
uniform sampler2D tex;
uniform mat3 envmat;
varying vec3 v_eye;
varying vec4 colour;
void main() {
    vec3 n = surface_normal();
    vec3 v = normalize(envmat * reflect(v_eye, n));
    vec2 d = v.xz;
    float l = length(d);
    if (l > 0.0) d /= l;
    vec2 st = d * acos(clamp(v.y, -1.0, 1.0)) * 0.15915494309189535 + 0.5;
    gl_FragColor = fogged(texture2D(tex, st) * colour);
}
)";

const char* kTerrainNormalsVertex = R"(
varying vec2 base_st;
void main() {
    vec4 q = gl_TextureMatrix[1] * gl_Vertex;
    base_st = q.xy / q.w;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = ftransform();
}
)";

const char* kTerrainNormalsFragment = R"(
uniform sampler2D tex;
uniform sampler2D base;
varying vec2 base_st;
void main() {
    vec4 tile = texture2D(tex, gl_TexCoord[0].st);
    vec3 tn = tile.rgb * 2.0 - 1.0;
    tn.x = -tn.x;
    // The tile's s direction on screen turns its bumps with the tile.
    vec2 sdir = normalize(vec2(dFdx(gl_TexCoord[0].s), dFdy(gl_TexCoord[0].s)) + vec2(1e-6, 0.0));
    vec2 h = vec2(sdir.x * tn.x - sdir.y * tn.y, sdir.y * tn.x + sdir.x * tn.y);
    vec4 b = texture2D(base, base_st);
    vec2 bxz = b.rb * 2.0 - 1.0;
    vec3 bn = vec3(bxz.x, sqrt(max(1.0 - dot(bxz, bxz), 0.0)), bxz.y);
    vec3 n = normalize(vec3(bn.x + h.x * tn.z, bn.y, bn.z + h.y * tn.z));
    float hl = length(n.xz);
    if (hl > 126.0 / 128.0) { n.xz *= (126.0 / 128.0) / hl; n.y = 0.0; }
    vec3 o = (n + 1.0) * 0.5;
    gl_FragColor = vec4(o.x, b.g, o.z, tile.a);
}
)";

// The ground lit at each pixel from the field's normal texture (one texel per grid
// vertex: normal x, the light left by shadows, normal z), so that slopes, berms and ruts
// take the sun as the bikes do, with a dull highlight. In world coordinates, with the
// terrain's own lighting, so that flat light matches the shading composed into the ground
// without it. The ground has no texture coordinate arrays: the colour texture's come from
// unit 0's texgen planes, the others from the position.
const char* kTerrainVertex = R"(
uniform vec4 nmap_place;  // normal texture: s, t = x, z * scale + offset
uniform float detail_scale;
varying vec3 w_pos;
varying vec2 st_n;
varying vec2 st_d;
void main() {
    w_pos = gl_Vertex.xyz;
    gl_TexCoord[0] = vec4(dot(gl_Vertex, gl_ObjectPlaneS[0]), dot(gl_Vertex, gl_ObjectPlaneT[0]), 0.0, 1.0);
    st_n = gl_Vertex.xz * nmap_place.xy + nmap_place.zw;
    st_d = gl_Vertex.xz * detail_scale;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
)";

const char* kTerrainFragment = R"(
uniform sampler2D tex;
uniform sampler2D nmap;
uniform sampler2D detail;
uniform vec3 sun_dir;
uniform vec3 sun_colour;
uniform vec3 ambient_colour;
uniform vec3 eye;
uniform vec2 shine;       // highlight strength, exponent
uniform float detail_on;  // 1 near the camera: the detail texture grains the colour and the normal
uniform float detail_step;
varying vec3 w_pos;
varying vec2 st_n;
varying vec2 st_d;
void main() {
    vec4 nt = texture2D(nmap, st_n);
    vec2 xz = nt.rb * 2.0 - 1.0;
    vec3 n = vec3(xz.x, sqrt(max(1.0 - dot(xz, xz), 0.0)), xz.y);
    float light = nt.g;
    vec4 texel = texture2D(tex, gl_TexCoord[0].st);
    if (detail_on > 0.5) {
        float h = texture2D(detail, st_d).r;
        float hx = texture2D(detail, st_d + vec2(detail_step, 0.0)).r;
        float hz = texture2D(detail, st_d + vec2(0.0, detail_step)).r;
        n = normalize(n - vec3(hx - h, 0.0, hz - h) * 0.6);
        texel.rgb *= 2.0 * h;
    }
    float ndl = dot(n, sun_dir);
    float rdl = max(dot(reflect(normalize(w_pos - eye), n), sun_dir), 0.0);
    if (ndl < 0.0) { ndl = 0.0; rdl = 0.0; }
    vec4 c = vec4((ambient_colour + sun_colour * ndl * light) * texel.rgb, 1.0);
    c.rgb += shine.x * sun_colour * pow(rdl, shine.y) * light;
    gl_FragColor = fogged(c);
}
)";

// The sun's light worked out at the vertices, as prog_lit does at each pixel: on a far
// bike every triangle is a few pixels and the two pictures agree, but a software GL
// shades each small triangle's whole blocks of pixels, so the light per pixel costs it
// several times over.
const char* kVertexLitVertex = R"(
varying vec4 lit;
varying vec3 highlight;
void main() {
    vec4 e = gl_ModelViewMatrix * gl_Vertex;
    vec3 n = normalize(gl_NormalMatrix * gl_Normal);
    vec3 l = normalize(gl_LightSource[0].position.xyz);
    float ndl = dot(n, l);
    float rdl = max(dot(reflect(normalize(e.xyz), n), l), 0.0);
    if (ndl < 0.0) { ndl = 0.0; rdl = 0.0; }
    vec4 ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient + gl_LightModel.ambient * gl_FrontMaterial.ambient;
    ambient.a = min(ambient.a, 1.0);
    lit = ambient + gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse * ndl;
    highlight = gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb * pow(rdl, gl_FrontMaterial.shininess);
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = gl_ProjectionMatrix * e;
}
)";

const char* kVertexLitFragment = R"(
uniform sampler2D tex;
varying vec4 lit;
varying vec3 highlight;
void main() {
    vec4 c = lit * texture2D(tex, gl_TexCoord[0].st);
    c.rgb += highlight;
    gl_FragColor = fogged(c);
}
)";

struct ProgramSource {
    const char* name;
    const char* defines;
    const char* vertex;
    const char* fragment;
    bool fog;
    bool mesh;  // uses the mesh programs' surface normal
    bool sun;   // lit by the sun (takes kSunInputs)
};

const ProgramSource kPrograms[prog_count] = {
    {"", "", nullptr, nullptr, false, false, false},
    {"lit", "", kMeshVertex, kLitFragment, true, true, true},
    {"env", "", kMeshVertex, kEnvFragment, true, true, false},
    {"norm_lit", "#define NORMAL_MAP 1\n", kMeshVertex, kLitFragment, true, true, true},
    {"norm_env", "#define NORMAL_MAP 1\n", kMeshVertex, kEnvFragment, true, true, false},
    {"norm_spec_lit", "#define NORMAL_MAP 1\n#define SPECULAR_MAP 1\n", kMeshVertex, kLitFragment, true, true, true},
    {"terrain_normals", "", kTerrainNormalsVertex, kTerrainNormalsFragment, false, false, false},
    {"terrain", "", kTerrainVertex, kTerrainFragment, true, false, false},
    {"skinned_lit", "#define SKINNING 1\n", kMeshVertex, kLitFragment, true, true, true},
    {"vertex_lit", "", kVertexLitVertex, kVertexLitFragment, true, false, false},
};

// Compiles one stage; logs a non-empty info log. 0 on failure.
unsigned compile(GLenum kind, const std::string& text, const char* status, const char* name) {
    const GLuint s = glCreateShader(kind);
    if (!s) return 0;
    const char* src = text.c_str();
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0, len = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    glGetShaderiv(s, GL_INFO_LOG_LENGTH, &len);
    if (len > 1) {
        std::string log(size_t(len), '\0');
        glGetShaderInfoLog(s, len, nullptr, log.data());
        plat_log("%s for %s:\n%s\n", status, name, log.c_str());
    }
    if (!ok) {
        glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

void shaders_free(ProgramSet& p) {
    glUseProgram(0);
    for (int i = 1; i < prog_count; ++i) {
        if (p.program[i]) {
            if (p.vertex[i]) glDetachShader(p.program[i], p.vertex[i]);
            if (p.fragment[i]) glDetachShader(p.program[i], p.fragment[i]);
            glDeleteProgram(p.program[i]);
        }
        if (p.vertex[i]) glDeleteShader(p.vertex[i]);
        if (p.fragment[i]) glDeleteShader(p.fragment[i]);
    }
    p = ProgramSet{};
}

void shaders_build(RenderState& rs) {
    ProgramSet& p = rs.programs;
    rs.shaders = false;
    if (!rs.options.use_shaders || rs.options.deny_shaders || !rs.caps.has_fragment_shader ||
        !rs.caps.has_vertex_shader)
        return;
    for (int i = 1; i < prog_count; ++i) {
        const ProgramSource& src = kPrograms[i];
        const std::string head = "#define MAX_BONE " + std::to_string(kMaxGpuBones) + "\n" + src.defines;
        const std::string vs = head + src.vertex;
        std::string fs =
            head + (src.fog ? kFog : "") + (src.mesh ? kSurfaceNormal : "") + (src.sun ? kSunInputs : "") + src.fragment;
        if (rs.options.fail_program && std::string(rs.options.fail_program) == src.name)
            fs = head + "void main() { this does not compile }\n";
        p.vertex[i] = compile(GL_VERTEX_SHADER, vs, "vertex shader status", src.name);
        if (p.vertex[i]) p.fragment[i] = compile(GL_FRAGMENT_SHADER, fs, "fragment shader status", src.name);
        bool ok = p.vertex[i] && p.fragment[i];
        if (ok) {
            p.program[i] = glCreateProgram();
            glAttachShader(p.program[i], p.vertex[i]);
            glAttachShader(p.program[i], p.fragment[i]);
            glLinkProgram(p.program[i]);
            GLint linked = 0, len = 0;
            glGetProgramiv(p.program[i], GL_LINK_STATUS, &linked);
            glGetProgramiv(p.program[i], GL_INFO_LOG_LENGTH, &len);
            if (len > 1) {
                std::string log(size_t(len), '\0');
                glGetProgramInfoLog(p.program[i], len, nullptr, log.data());
                plat_log("%s for %s:\n%s\n", "link status", src.name, log.c_str());
            }
            ok = linked;
        }
        if (!ok) {
            plat_log("Shader program %s failed: drawing without shader programs\n", src.name);
            shaders_free(p);
            return;
        }
        glUseProgram(p.program[i]);
        auto bind = [&](const char* sampler, int unit) {
            const GLint at = glGetUniformLocation(p.program[i], sampler);
            if (at >= 0) glUniform1i(at, unit);
        };
        bind("tex", 0);
        if (i == prog_norm_lit || i == prog_norm_env || i == prog_norm_spec_lit || i == prog_terrain) bind("nmap", 1);
        if (i == prog_norm_spec_lit) bind("smap", 2);
        if (i == prog_terrain) bind("detail", 2);
        if (i == prog_terrain_normals) bind("base", 1);
    }
    glUseProgram(0);
    p.built = true;
    p.current = 0;
    rs.shaders = true;
    plat_log("Shader programs built\n");
}

void shader_use(RenderState& rs, int slot) {
    ProgramSet& p = rs.programs;
    if (!rs.shaders) slot = 0;
    if (slot == p.current) return;
    glUseProgram(slot ? p.program[slot] : 0);
    p.current = slot;
    ++p.switches;
}

void shader_set_bones(RenderState& rs, int count, const float* centres, const float* translations,
                      const float* rotations) {
    ProgramSet& p = rs.programs;
    const int s = p.current;
    if (!rs.shaders || !s) return;
    // -1: not looked up yet; -2: the program has no bones (a rigid one).
    if (p.loc_nbones[s] == -1) {
        p.loc_nbones[s] = glGetUniformLocation(p.program[s], "nbones");
        if (p.loc_nbones[s] < 0) p.loc_nbones[s] = -2;
        p.loc_bone_c[s] = glGetUniformLocation(p.program[s], "bone_c");
        p.loc_bone_t[s] = glGetUniformLocation(p.program[s], "bone_t");
        p.loc_bone_r[s] = glGetUniformLocation(p.program[s], "bone_r");
    }
    if (p.loc_nbones[s] >= 0) glUniform1i(p.loc_nbones[s], count);
    if (count <= 0) return;
    if (p.loc_bone_c[s] >= 0) glUniform3fv(p.loc_bone_c[s], count, centres);
    if (p.loc_bone_t[s] >= 0) glUniform3fv(p.loc_bone_t[s], count, translations);
    if (p.loc_bone_r[s] >= 0) glUniformMatrix3fv(p.loc_bone_r[s], count, GL_FALSE, rotations);
}
