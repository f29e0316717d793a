// Pass 1, nearest feature point. The distance from this pixel to the quad's point (unit-square
// units, no wrap across the edges) is the depth, so the depth test keeps the nearest point. The
// alpha channel carries the distance exactly for the next pass; RGB is a grey picture of it.
void main()
{
    vec2 here = gl_FragCoord.xy / 512.0;
    float d = distance(here, gl_TexCoord[0].xy);
    gl_FragDepth = d;
    gl_FragColor = vec4(vec3(d * 5.0), d);
}
