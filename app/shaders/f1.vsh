// Shared by the three passes: the quad corners go through the fixed-function matrices and the
// feature point's position in the unit square (texture coordinate set 0) reaches every fragment.
void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = ftransform();
}
