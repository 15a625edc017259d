// Mesh files made from generated shapes: boxes, cylinders, cones and spheres
// with normals, tangent frames and texture coordinates, written as "smsh"
// files (vertex layouts 1, 2, 3 and 5) or as mesh containers through explicit
// little-endian writers, checked against the ranges the GPU's 16-bit vertices
// hold, and read back as a short text for the dump command.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/model/Model.h"

namespace MeshTool {

struct Vertex {
  float position[3] = {};
  float normal[3] = {};
  float tangent[4] = {};  // the fourth value is the handedness
  float binormal[3] = {};
  float uv0[2] = {};
  float uv1[2] = {};
};

struct Mesh {
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;  // three per triangle; (b - a) x (c - a) points outward
};

// Each shape stands on its base at `at` (its lowest point is at z = at[2]).
// A box of the three full extents.
void AddBox(Mesh& mesh, const float size[3], const float at[3]);
// A closed cylinder or cone of the radius and height around the z axis.
void AddCylinder(Mesh& mesh, float radius, float height, int segments, const float at[3]);
void AddCone(Mesh& mesh, float radius, float height, int segments, const float at[3]);
// A sphere of the radius, its height scaled by zScale.
void AddSphere(Mesh& mesh, float radius, int segments, float zScale, const float at[3]);
// Fills the tangent frames from the texture coordinates (the binormal is
// normal x tangent times the handedness) and the second texture coordinates
// as the first ones halved.
void FinishFrames(Mesh& mesh);

struct Bounds {
  float sphere[4] = {};  // centre x, y, z, radius
  float box[6] = {};     // min x, y, z, max x, y, z
};
// The box of the positions, and a sphere around the box's centre.
Bounds ComputeBounds(const Mesh& mesh);

// Empty when every position lies within +-109.2 units (32767 / 300) and every
// texture coordinate within +-6.55 (32767 / 5000); otherwise what is outside.
std::string CheckRanges(const Mesh& mesh);

// Vertex layout 1, 2, 3 or 5; other values give an empty result.
std::vector<uint8_t> WriteStaticMesh(const Mesh& mesh, uint32_t layout, const Bounds& bounds);
// A container with the arrays of the flags (0x1 positions, 0x2 normals, 0x4 a
// zero word per vertex, 0x8 and 0x10 the texture coordinate sets, 0x100 the
// tangent frames and binormals, 0x200 bone indices 0 and full weights on the
// first, 0x800 the indices; 0x1000 writes an empty bone block).
std::vector<uint8_t> WriteContainer(const Mesh& mesh, uint32_t flags, const Bounds& bounds);

// A vertex-animated mesh: its texture coordinates and triangles ("vmsh"), and
// one animation of it: every vertex's position and normal per frame ("vanm").
struct VertexAnimation {
  std::vector<float> texCoords;  // u, v per vertex
  std::vector<uint32_t> indices;
  // frames[f][v]: position x, y, z then normal x, y, z
  std::vector<std::vector<std::array<float, 6>>> frames;
  bool looped = false;
  uint32_t duration = 1000;  // ms
};
// A flag of cols x rows vertices, width x height units, hanging in the x-z
// plane from a pole at x = 0, waving along y in `frames` frames of a looped
// animation (the last frame is the first, so the file stores frames - 1).
VertexAnimation MakeFlag(float width, float height, int cols, int rows, int frames, uint32_t duration);
std::vector<uint8_t> WriteVertexMesh(const VertexAnimation& a);
// Writes the frames a looped animation stores (all but the last) or all.
std::vector<uint8_t> WriteVertexAnim(const VertexAnimation& a);

// A skinned mesh ("skmsh") and a skeletal animation ("skanm"). Matrices are
// 4x4 in row-vector form (p x M, translation in the fourth row).
struct SkinVertex {
  float position[3] = {};
  float normal[3] = {};
  float uv[2] = {};
  uint8_t bones[4] = {};
  float weights[4] = {};
};
struct SkinBone {
  std::string name;
  int32_t parent = -1;
  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // the mesh's offset, the animation's own
  float extra = 0.0f;
};
struct SkinnedMesh {
  std::vector<SkinBone> bones;
  std::vector<SkinVertex> vertices;
  std::vector<uint32_t> indices;
};
struct SkeletalAnimation {
  std::vector<SkinBone> bones;
  // keys[f][b]: the model-space matrix of bone b in frame f.
  std::vector<std::vector<std::array<float, 16>>> keys;
  bool looped = false;
  uint32_t duration = 1000;  // ms
  float sphere[4] = {};
};
// Version 1 writes 132-byte bone records, 2 the 136-byte ones with the extra
// float; the vertex layout is 1.
std::vector<uint8_t> WriteSkinMesh(const SkinnedMesh& mesh, uint32_t version);
// Version 3 writes the bone records and every frame's 3x4 keys; version 2 the
// 4x4 keys only, without the last frame when looped (the reader repeats frame 0).
std::vector<uint8_t> WriteSkinAnim(const SkeletalAnimation& anim, uint32_t version);
// A four-legged animal standing on the origin, its body one bone and each leg
// another, and a looped walk of `frames` frames (the last frame is the first)
// swinging diagonal leg pairs about their hips.
struct Animal {
  SkinnedMesh mesh;
  SkeletalAnimation walk;
};
Animal MakeAnimal(int frames, uint32_t duration);

// The header and counts of a "smsh" file or container; an error text for other bytes.
std::string Dump(const std::vector<uint8_t>& file);

// A shape mesh as one mesh of a glTF model (position, normal, tangent, uv
// sets), its material carrying the three integers; `wind` makes it sway.
Platform::Model::WriteMesh ToModelMesh(const Mesh& mesh, const std::string& name, int32_t wind);
// The meshes of a glTF model that carry normals and texture coordinates,
// joined into one shape mesh; false with the reason otherwise.
bool FromModel(const std::vector<uint8_t>& file, Mesh& out, std::string& error);

// A figure of two bones, "hip" on the origin and "knee" 1 unit above it: a
// lower and an upper block (each 0.5 x 0.5 x 1) following one bone each, its
// material saying one bone per vertex ("SKINNUVS" when loaded).
Platform::Model::WriteModel MakeFigure();
// The figure's skeleton with one animation "walk" whose keys run from 0 to
// `seconds`: the knee turns a quarter about x halfway and back (no meshes:
// an animation file of the model "figure").
Platform::Model::WriteModel MakeFigureWalk(float seconds);

}  // namespace MeshTool
